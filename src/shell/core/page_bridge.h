// The native side of the page bridge, shared by the GTK window and the browser test host: every
// page call comes here with its name, its arguments as JSON text and its caller; the permission
// check sends application commands to the dispatcher and service operations to their handler.
// The services that need no window (events, application, paths, files, log) are built in; the
// host adds the rest (dialogs, windows, process, opener).
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/errors.h"
#include "models/json_writer.h"
#include "shell/core/page_permissions.h"
#include "shell/core/shell_app.h"

namespace mirelva::shell {

// JSON with its keys kept in the order they were written (as the commands answer them).
using Json = nlohmann::ordered_json;
// Success value / failure value of one service call.
using Outcome = Expected<Json, Json>;
// What the page receives: the success value as JSON text (commands write it straight from their
// typed values), or the failure value. An Outcome converts to it.
using Answer = Expected<models::JsonText, Json>;
// Answers one call exactly once, from any thread; the host carries it to the page.
using Reply = std::function<void(Answer)>;

struct PageCaller {
  std::string window = "main";
  std::string webview = "main";
  PageOrigin origin;
};

struct ServiceCall {
  std::string name;
  Json args;  // an object (null arguments read as {})
  PageCaller caller;
  PermissionDecision decision;
};

using ServiceHandler = std::function<void(const ServiceCall&, Reply)>;
// Runs an application command: name, the arguments' JSON text, the reply.
using CommandInvoker = std::function<void(const std::string&, const std::string&, Reply)>;
// Runs a piece of work on the thread that owns the pages (the GTK main thread in the window).
using ReplyThread = std::function<void(std::function<void()>)>;

class PageBridge {
 public:
  // `reply_thread` carries every answer to the thread that owns the pages, whichever thread
  // finishes the call (commands and file work answer from the worker pool); without it the
  // answer is given on the finishing thread (the browser test host, tests).
  PageBridge(ShellApp& app, const PagePermissions& permissions, CommandInvoker commands, ReplyThread reply_thread = {});

  // One page call. `reply` is called exactly once (maybe before this returns), through the
  // reply thread when there is one.
  void handle(const std::string& name, const std::string& args_json, const PageCaller& caller, Reply reply);

  // Adds the handler of a service operation. A name that is already bound is refused (the
  // first handler stays) and noted in registration_errors(), as command registration does.
  bool add(const std::string& name, ServiceHandler handler);
  // Registrations refused so far; empty in a sound build.
  const std::vector<std::string>& registration_errors() const { return registration_errors_; }

  FileScope& file_scope() { return scope_; }
  const PagePermissions& permissions() const { return permissions_; }
  ShellApp& app() { return app_; }

  // The folder behind a base-folder name ("appData", "resource", "home", ...), if known.
  Result<std::filesystem::path> base_folder(const std::string& name) const;

  // The work of a file service on its checked path, and of a service on two checked paths.
  using FileWork = std::function<Outcome(const ServiceCall&, const std::filesystem::path&)>;
  using TwoPathWork = std::function<Outcome(const std::filesystem::path&, const std::filesystem::path&)>;

 private:
  // The services the shell answers itself, a group each.
  void add_builtin_services();
  void add_app_services();
  void add_event_services();
  void add_path_services();
  void add_log_service();
  void add_file_read_services();
  void add_file_write_services();
  void add_directory_services();
  void add_two_path_services();

  // Numbers a new event subscription.
  ServiceHandler new_listener();
  // Resolves the text argument `key` (under the base folder named by options[base_key], if
  // any) and checks it against the scopes of the call.
  Result<std::filesystem::path> resolve(const ServiceCall& c, const char* key, const char* base_key);
  // File work runs on the worker pool, off the window's thread (on the caller's without one).
  void run_file_work(std::function<void()> work);
  // A service doing `body` on the checked path of argument `key`.
  ServiceHandler file_op(FileWork body, const char* key = "path", const char* base_key = "baseDir");
  // A service doing `body` on two checked paths.
  ServiceHandler two_paths(const char* from_key, const char* from_base, const char* to_key, const char* to_base,
                           TwoPathWork body);
  ShellApp& app_;
  const PagePermissions& permissions_;
  CommandInvoker commands_;
  ReplyThread reply_thread_;
  FileScope scope_;
  std::vector<std::string> registration_errors_;
  std::map<std::string, ServiceHandler> services_;
  std::atomic<int64_t> next_listener_{1};
};

// Reads a text argument; the failure text names the key and the operation.
Result<std::string> text_arg(const ServiceCall& c, const char* key);

// Base64 as the bridge carries bytes (both ways).
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);

// The user folder named `xdg_name` (DOCUMENTS, DOWNLOAD, DESKTOP, ...) from the XDG user-dirs
// file, else the folder of the home with the given fallback name.
std::filesystem::path xdg_user_dir(std::string_view xdg_name, std::string_view fallback);

}  // namespace mirelva::shell
