// The base of every platform service handed to the engine (the AR tracker, the downloader, the
// audio output, the web view backend, ...): Engine::Provide<Interface>(...) takes ownership and
// Engine::Get<Interface>() reaches it. A service is destroyed with its engine or when another
// one is provided under the same interface.
#pragma once

namespace engine {

class Engine;

class Service {
 public:
  virtual ~Service() = default;
};

}  // namespace engine
