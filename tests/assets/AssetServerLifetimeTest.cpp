#include <gtest/gtest.h>

#include "AssetServer.h"
#include "support/TestSupport.h"

namespace {

// A server stopped at once after its start (a test or a run that fails early) stops: its stop
// never comes before its listening loop has begun, which would leave the loop running and the
// stop waiting for ever.
TEST(AssetServerLifetime, StopsRightAfterItsStart) {
  testing_support::TempDir root;
  for (int i = 0; i < 100; ++i) {
    assetserver::AssetServer server(root.Path());
    ASSERT_TRUE(server.Start("127.0.0.1", 0));
    server.Stop();
    ASSERT_FALSE(server.Running());
  }
}

}  // namespace
