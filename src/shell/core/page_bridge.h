// The native side of the page bridge, shared by the GTK window and the browser test host: every
// page call comes here with its name, its arguments as JSON text and its caller; the permission
// check sends application commands to the dispatcher and service operations to their handler.
// The services that need no window (events, application, paths, files, log) are built in; the
// host adds the rest (dialogs, windows, process, opener).
#pragma once

#include <atomic>
#include <expected>

#include "util/expected.h"
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/core/shell_app.h"
#include "models/json_writer.h"
#include "shell/core/page_permissions.h"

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
  PageBridge(ShellApp& app, const PagePermissions& permissions, CommandInvoker commands,
             ReplyThread reply_thread = {});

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
  Expected<std::filesystem::path, std::string> base_folder(const std::string& name) const;

 private:
  void add_builtin_services();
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
Expected<std::string, std::string> text_arg(const ServiceCall& c, const char* key);

// Base64 as the bridge carries bytes (both ways).
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);

// The user folder named `xdg_name` (DOCUMENTS, DOWNLOAD, DESKTOP, ...) from the XDG user-dirs
// file, else the folder of the home with the given fallback name.
std::filesystem::path xdg_user_dir(std::string_view xdg_name, std::string_view fallback);

}  // namespace mirelva::shell
