// Measures the window shell under a display (bench/shell_bench.sh runs it under Xvfb):
//   ipc         small-call round trip (mean of 1000), 5 MB reply, 1000 channel events;
//               prints one JSON line "RESULT {...}" and exits.
//   paint-app   the shell with the embedded interface; prints "PAINTED <µs since the epoch>"
//               once the interface has painted its first content, then exits.
//   paint-bare  a bare GTK window with a web view loading a blank page; prints the same.
// The page-side measurements use the same transport the interface uses.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "base/runtime.h"
#include "shell/context.h"
#include "shell/ipc_router.h"
#include "shell/shell.h"

namespace {

using tolvane_lib::Reply;
using tolvane_lib::ReplyHandle;
namespace shell = tolvane_lib::shell;

constexpr const char kIpcBench[] = R"JS((() => {
  const start = async () => {
    const ipc = window.__TOLVANE_IPC__;
    const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
    const out = {};
    for (let i = 0; i < 200; i++) await ipc.invoke("ping", {});
    let t = performance.now();
    for (let i = 0; i < 1000; i++) await ipc.invoke("ping", {});
    out.smallCallMeanMs = (performance.now() - t) / 1000;

    const big = [];
    let bytes = 0;
    for (let i = 0; i < 5; i++) {
      t = performance.now();
      const r = await ipc.invoke("big", {});
      big.push(performance.now() - t);
      bytes = new TextEncoder().encode(r).length;
    }
    out.bigReplyBytes = bytes;
    // Where the time goes: the transport alone, then parsing the text on the page.
    const raw = [], parse = [];
    for (let i = 0; i < 5; i++) {
      t = performance.now();
      const text = await window.webkit.messageHandlers.tolvane.postMessage(JSON.stringify({ cmd: "big", args: {} }));
      raw.push(performance.now() - t);
      t = performance.now();
      JSON.parse(text);
      parse.push(performance.now() - t);
    }
    out.bigReplyTransportMedianMs = median(raw);
    out.bigReplyParseMedianMs = median(parse);
    out.bigReplyMedianMs = median(big);
    out.bigReplyMBps = bytes / 1e6 / (median(big) / 1000);

    const runs = [];
    let inOrder = true;
    for (let k = 0; k < 5; k++) {
      const got = [];
      let done;
      const finished = new Promise((r) => (done = r));
      const id = ipc.registerChannel((v) => { got.push(v.seq); if (got.length === 1000) done(); });
      const t0 = performance.now();
      await ipc.invoke("stream", { count: 1000, onEvent: "__CHANNEL__:" + id });
      await finished;
      runs.push(performance.now() - t0);
      inOrder = inOrder && got.every((s, i) => s === i);
      ipc.unregisterChannel(id);
    }
    out.channel1000MedianMs = median(runs);
    out.channelInOrder = inOrder;
    await ipc.invoke("bench_done", out);
  };
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})();)JS";

// Reports once the interface has put something into #root and two frames have passed.
constexpr const char kPaintProbeApp[] = R"JS((() => {
  const report = () => requestAnimationFrame(() => requestAnimationFrame(() =>
    window.__TOLVANE_IPC__.invoke("painted", {})));
  const watch = () => {
    const root = document.getElementById("root");
    if (root && root.childNodes.length) return report();
    new MutationObserver((_, obs) => { obs.disconnect(); report(); })
      .observe(root || document.body, { childList: true, subtree: true });
  };
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", watch);
  else watch();
})();)JS";

constexpr const char kPaintProbeBare[] = R"JS((() => {
  const report = () => requestAnimationFrame(() => requestAnimationFrame(() =>
    window.webkit.messageHandlers.painted.postMessage("")));
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", report);
  else report();
})();)JS";

void print_painted() {
  std::printf("PAINTED %lld\n", static_cast<long long>(g_get_real_time()));
  std::fflush(stdout);
}

int run_shell(bool ipc_bench) {
  shell::Shell app;
  std::string big_reply;
  if (ipc_bench) {
    // A JSON string of about 5 MB with multi-byte text, as a large file read would give.
    const std::string unit = "Grüße, 日本語, emoji 🎉, \\\"quoted\\\" text; ";
    big_reply = "\"";
    while (big_reply.size() < 5'000'000) big_reply += unit;
    big_reply += "\"";
    app.add_user_script(kIpcBench);
  } else {
    app.add_user_script(kPaintProbeApp);
  }
  shell::Shell* appp = &app;
  app.set_command_handler([appp, &big_reply](const std::string& name, nlohmann::json args, ReplyHandle reply) {
    if (name == "painted") {
      print_painted();
      reply(Reply{true, "null"});
      appp->quit();
      return;
    }
    if (name == "bench_done") {
      std::printf("RESULT %s\n", args.dump().c_str());
      std::fflush(stdout);
      reply(Reply{true, "null"});
      appp->quit();
      return;
    }
    // Like the dispatcher: the work runs on a task of the shared runtime.
    tolvane_lib::runtime::Runtime::shared().spawn([appp, &big_reply, name, args = std::move(args), reply] {
      if (name == "ping") {
        reply(Reply{true, "null"});
      } else if (name == "big") {
        reply(Reply{true, big_reply});
      } else if (name == "stream") {
        auto id = shell::parse_channel_ref(args.value("onEvent", std::string()));
        auto channel = id ? appp->app_handle().channel(*id) : nullptr;
        int count = args.value("count", 0);
        for (int i = 0; channel && i < count; ++i) {
          channel->send("{\"seq\":" + std::to_string(i) + ",\"text\":\"event ü " + std::to_string(i) + "\"}");
        }
        reply(Reply{true, std::to_string(count)});
      } else {
        reply(shell::text_failure("Command " + name + " not found"));
      }
    });
  });
  auto context = shell::assemble_context();
  if (!context) {
    std::fprintf(stderr, "context: %s\n", context.error().c_str());
    return 1;
  }
  if (auto built = app.build(std::move(*context)); !built) {
    std::fprintf(stderr, "build: %s\n", built.error().c_str());
    return 1;
  }
  return app.run();
}

int run_bare() {
  gtk_init(nullptr, nullptr);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 800, 600);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-received::painted",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
                     print_painted();
                     gtk_main_quit();
                   }),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(ucm, "painted");
  WebKitUserScript* s = webkit_user_script_new(kPaintProbeBare, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, s);
  webkit_user_script_unref(s);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(ucm);
  gtk_container_add(GTK_CONTAINER(win), view);
  gtk_widget_show_all(win);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><html><body></body></html>", nullptr);
  gtk_main();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  int status;
  if (mode == "ipc") {
    status = run_shell(true);
  } else if (mode == "paint-app") {
    status = run_shell(false);
  } else if (mode == "paint-bare") {
    status = run_bare();
  } else {
    std::fprintf(stderr, "usage: shell_ipc_harness ipc|paint-app|paint-bare\n");
    return 2;
  }
  std::fflush(stdout);
  std::_Exit(status);  // skip joining the runtime's threads
}
