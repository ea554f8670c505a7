/*
 * Answers permission checks and requests from a map of remembered answers, which is loaded from a
 * JSON file at construction and written back after a new answer. A check reads the map alone. A
 * request returns at once for a remembered grant; otherwise it blocks in a modal GTK dialog, and
 * the allow or refuse button goes through Remember into both map and file. GTK must already be
 * started when a request gets as far as the dialog.
 */
#include "platform/window/DesktopPermissionService.h"

#include <gtk/gtk.h>

#include <filesystem>

#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/Value.h"
#include "platform/window/DesktopShell.h"
#include "platform/window/detail/GtkShell.h"

namespace engine {

namespace {

// What the dialog calls a permission.
std::string Describe(std::string_view permission) {
  if (permission == "android.permission.CAMERA") return "使用摄像头";
  return std::string(permission);
}

}  // namespace

// A missing store is a normal first start and stays silent; an unreadable one is logged and leaves
// answers_ empty, so permissions count as not yet asked.
DesktopPermissionService::DesktopPermissionService(Engine& engine, DesktopShell* shell, std::string storePath)
    : PermissionService(engine), shell_(shell), storePath_(std::move(storePath)) {
  if (!std::filesystem::exists(storePath_)) return;
  auto doc = Value::ReadJsonFile(storePath_);
  if (!doc || !doc->IsObject()) {
    LogWarning("permissions: " + storePath_ + " does not read as a store (" +
               (doc ? std::string("not an object") : doc.error()) + "); every permission will be asked again");
    return;
  }
  for (const auto& [name, v] : doc->AsObject()) {
    // Entries with another value are dropped, so answers_ holds just the two words that DoCheck
    // and DoRequest compare against.
    if (v.IsString() && (v.AsString() == "granted" || v.AsString() == "denied")) answers_[name] = v.AsString();
  }
}

std::string DesktopPermissionService::Remembered(const std::string& permission) const {
  auto it = answers_.find(permission);
  return it == answers_.end() ? "" : it->second;
}

// The map changes before the write, so if the file cannot be written the answer still holds until
// the program ends.
void DesktopPermissionService::Remember(const std::string& permission, bool granted) {
  answers_[permission] = granted ? "granted" : "denied";
  Value::Object doc;
  for (const auto& [name, v] : answers_) doc.emplace_back(name, Value(v));
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(storePath_).parent_path(), ec);
  if (Status st = files::WriteAllAtomic(storePath_, Value(std::move(doc)).Dump()); !st) {
    LogWarning("permissions: the answer cannot be kept: " + st.error());
  }
}

PermissionAnswer DesktopPermissionService::DoCheck(std::string_view permission) {
  const std::string r = Remembered(std::string(permission));
  if (r == "granted") return PermissionAnswer::Granted;
  if (r == "denied") return PermissionAnswer::ShouldAsk;
  return PermissionAnswer::Denied;
}

PermissionAnswer DesktopPermissionService::DoRequest(std::string_view permission) {
  // A remembered refusal does not return here: the user is asked again, and a new answer replaces
  // the old one.
  if (Remembered(std::string(permission)) == "granted") return PermissionAnswer::Granted;
  if (!shell_) {
    LogWarning("permissions: no window to ask in; " + std::string(permission) + " is denied");
    return PermissionAnswer::Denied;
  }
  GtkWidget* dialog = gtk_message_dialog_new(
      ShellWindow(*shell_), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "允许“导览”%s？", Describe(permission).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           "导览用摄像头识别景点的图片，在图片上显示景点的信息。");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "拒绝", GTK_RESPONSE_REJECT, "允许", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_title(GTK_WINDOW(dialog), "权限");
  // This spins a nested main loop, so the shell's timer and window events are still dispatched
  // while the dialog waits for its answer.
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  const bool granted = response == GTK_RESPONSE_ACCEPT;
  // Closing the dialog without an answer is no answer: nothing is remembered.
  if (response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT) Remember(std::string(permission), granted);
  return granted ? PermissionAnswer::Granted : PermissionAnswer::Denied;
}

}  // namespace engine
