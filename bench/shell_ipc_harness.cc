// Measures the window shell under a display (bench/shell_bench.sh runs it under Xvfb):
//   ipc         small-call round trip (mean of 1000), 5 MB reply, 1000 channel events;
//               prints one JSON line "RESULT {...}" and exits.
//   paint-app   the shell with the embedded interface; prints "PAINTED <µs since the epoch>"
//               once the interface has painted its first content, then exits.
//   paint-bare  a bare GTK window with a web view loading a blank page; prints the same.
//   locale-read <bulk-bundle.js>
//               the real command table on the generated benchmark project: read_locale_files
//               from the page to a LocaleFile[] over the reply path and over the bulk path
//               (the interface's own shell/bulk.ts, bundled by bench/shell_bench.sh), the
//               page's JSON.parse of the same texts, the longest main-loop stall and the extra
//               resident memory of this process and its web process during each, and a small
//               call on both paths; prints "RESULT {...}" and exits.
// The page-side measurements use the same transport the interface uses.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "base/runtime.h"
#include "bridge/command_table.h"
#include "bridge/dispatcher.h"
#include "locale_project.h"
#include "shell/context.h"
#include "shell/ipc_router.h"
#include "shell/shell.h"

namespace {

using tolvane_lib::Reply;
using tolvane_lib::ReplyHandle;
namespace shell = tolvane_lib::shell;

// Runs in the page and sends its figures back as the arguments of bench_done. The first 200 pings
// are warm-up and not timed. Each stream run waits for the call's reply and for the 1000th event,
// since either may come last; the count sent and the count awaited must match, or the run never
// ends. Order holds when each event's seq equals its place of arrival. With five runs, the median
// is the third value after sorting.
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

// Posts straight to the "painted" message handler, because the bare window has no shell and so no
// __TOLVANE_IPC__. A frame callback runs before its frame is drawn, so the second one, nested in
// the first, comes after a drawn frame.
constexpr const char kPaintProbeBare[] = R"JS((() => {
  const report = () => requestAnimationFrame(() => requestAnimationFrame(() =>
    window.webkit.messageHandlers.painted.postMessage("")));
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", report);
  else report();
})();)JS";

// Wall-clock time, so that another process can subtract its own start time from it. The flush
// sends the line out at once even when stdout is a pipe.
void print_painted() {
  std::printf("PAINTED %lld\n", static_cast<long long>(g_get_real_time()));
  std::fflush(stdout);
}

// Serves both shell modes with one command handler; the mode decides which script is injected, and
// the script decides which commands arrive. The call returns once a closing command has made the
// shell quit, or with 1 if the shell could not be set up.
int run_shell(bool ipc_bench) {
  shell::Shell app;
  std::string big_reply;
  if (ipc_bench) {
    // A JSON string of about 5 MB with multi-byte text, as a large file read would give.
    const std::string unit = "Grüße, 日本語, emoji 🎉, \\\"quoted\\\" text; ";
    // The reply body must itself be JSON text, hence the quotes around it. The unit holds its
    // inner quotes already escaped. Whole units are appended until the byte count reaches
    // 5,000,000, so no multi-byte character is cut. The text is complete before the handler is set
    // and is not changed afterwards, as tasks on other threads read it by reference.
    big_reply = "\"";
    while (big_reply.size() < 5'000'000) big_reply += unit;
    big_reply += "\"";
    app.add_user_script(kIpcBench);
  } else {
    app.add_user_script(kPaintProbeApp);
  }
  shell::Shell* appp = &app;
  app.set_command_handler([appp, &big_reply](const std::string& name, nlohmann::json args, ReplyHandle reply) {
    // The two closing commands, painted and bench_done, are handled right here and not on a
    // runtime task. Each prints its line and flushes before it replies and quits, so the result is
    // out before the loop ends.
    if (name == "painted") {
      print_painted();
      reply(Reply{true, "null"});
      appp->quit();
      return;
    }
    if (name == "bench_done") {
      // `args` is the page's whole `out` object, printed as one line.
      std::printf("RESULT %s\n", args.dump().c_str());
      std::fflush(stdout);
      reply(Reply{true, "null"});
      appp->quit();
      return;
    }
    // Like the dispatcher: the work runs on a task of the shared runtime.
    tolvane_lib::runtime::Runtime::shared().spawn([appp, &big_reply, name, args = std::move(args), reply] {
      // The smallest reply there is to give, so the time measured is the round trip through the
      // transport and the task.
      if (name == "ping") {
        reply(Reply{true, "null"});
      } else if (name == "big") {
        reply(Reply{true, big_reply});
      } else if (name == "stream") {
        // The page passes its channel as "__CHANNEL__:" plus the id. Without a usable reference
        // `channel` is null and the loop sends nothing, yet the reply still gives the count.
        auto id = shell::parse_channel_ref(args.value("onEvent", std::string()));
        auto channel = id ? appp->app_handle().channel(*id) : nullptr;
        int count = args.value("count", 0);
        for (int i = 0; channel && i < count; ++i) {
          // The text is put together by hand; i = 7 gives {"seq":7,"text":"event ü 7"}. The page
          // compares seq with the order of arrival, so it must count up from 0.
          channel->send("{\"seq\":" + std::to_string(i) + ",\"text\":\"event ü " + std::to_string(i) + "\"}");
        }
        reply(Reply{true, std::to_string(count)});
      } else {
        // An unknown name gets a failure, so the page's promise settles instead of staying open.
        reply(shell::text_failure("Command " + name + " not found"));
      }
    });
  });
  // The script and the handler are in place before the shell is built, so the page's first
  // commands find someone to answer them.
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

// The page side of locale-read. __REPO__ is replaced by the project's folder.
constexpr const char kLocaleBench[] = R"JS((() => {
  const start = async () => {
    const ipc = window.__TOLVANE_IPC__;
    const bulk = globalThis.TolvaneBulk;
    const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
    const args = { repoPath: "__REPO__", localesDir: "src/locales", sourceLanguage: "en" };
    const out = { runs: 5 };
    // Let the interface settle first.
    await new Promise((r) => setTimeout(r, 1500));

    const smallCalls = async (call) => {
      for (let i = 0; i < 200; i++) await call();
      const t = performance.now();
      for (let i = 0; i < 1000; i++) await call();
      return (performance.now() - t) / 1000;
    };
    out.smallReplyMs = await smallCalls(() => ipc.invoke("ping", {}));
    out.smallBulkMs = await smallCalls(() => bulk.invokeBulk("ping", {}));

    const measure = async (name, read) => {
      await read();  // warm
      const ms = [];
      let files;
      for (let i = 0; i < out.runs; i++) {
        await ipc.invoke("bench_phase", { name, start: true });
        const t = performance.now();
        files = await read();
        ms.push(performance.now() - t);
        await ipc.invoke("bench_phase", { name, start: false });
      }
      out[name + "Ms"] = median(ms);
      out[name + "AllMs"] = ms;
      return files;
    };
    const viaBulk = await measure("bulk", () => bulk.invokeBulk("read_locale_files", args));
    const viaReply = await measure("reply", () => ipc.invoke("read_locale_files", args));
    out.files = viaReply.length;
    out.same = JSON.stringify(viaBulk) === JSON.stringify(viaReply);
    const text = JSON.stringify(viaReply);
    out.replyTextMB = text.length / 1048576;
    const parse = [];
    for (let i = 0; i < out.runs; i++) {
      const t = performance.now();
      JSON.parse(text);
      parse.push(performance.now() - t);
    }
    out.parseMs = median(parse);
    await ipc.invoke("bench_done", out);
  };
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})();)JS";

// Resident size of a process in MB (statm's second field, in pages).
double rss_mb(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  long long size = 0;
  long long resident = 0;
  // Gives 0 when the file cannot be read, for instance because the process has ended.
  if (!(statm >> size >> resident)) return 0;
  // Pages to MB: 25,600 pages of 4,096 bytes are 100 MB.
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// The web content process this process started.
pid_t web_process() {
  // Walks all of /proc and looks for a process with the web process's name and this process as its
  // parent. Gives 0 when there is none; if several match, the last one read wins.
  DIR* d = opendir("/proc");
  if (!d) return 0;
  pid_t found = 0;
  while (dirent* e = readdir(d)) {
    pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    // atoi gives 0 for entries that are not processes, such as "self" or "meminfo".
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name stands in parentheses and may itself hold spaces or a ')', so the fields after it
    // are counted from the last one.
    auto close = line.rfind(')');
    // The kernel cuts process names to 15 characters, so "WebKitWebProcess" appears without its
    // last letter.
    if (close == std::string::npos || line.find("WebKitWebProces") == std::string::npos) continue;
    // Skips the ')' and the space: from "412 (WebKitWebProces) S 300 ..." this leaves "S 300 ...",
    // the state and then the parent's id.
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == getpid()) found = pid;
  }
  closedir(d);
  return found;
}

// Figures of one measured phase (main thread and the sampler share it under `mu`).
struct Phase {
  // Each figure is a maximum over all timed runs of its phase, as start() does not reset it. It
  // begins at 0, so it is never negative.
  double max_stall_ms = 0;
  double ui_extra_mb = 0;
  double web_extra_mb = 0;
};

// Collects stall and memory figures while the page runs its reads. The page's bench_phase commands
// call start() and finish() around each timed run, a main-loop timer calls tick(), and a thread of
// its own calls sample(). Outside a run `active` is false and neither of the latter two records
// anything. Every method takes `mu` before it touches the shared fields.
struct Probe {
  std::mutex mu;
  bool active = false;
  std::string name;
  double ui_base = 0;
  double web_base = 0;
  pid_t web = 0;
  std::map<std::string, Phase> phases;
  gint64 last_tick = 0;
  // Read by the sampler without the lock, hence atomic.
  std::atomic<bool> stop{false};

  void start(const std::string& phase) {
    std::lock_guard lock(mu);
    // Looked up when the first phase starts, as the page is running by then. A result of 0 is
    // tried again at the next start; an id once found is kept.
    if (!web) web = web_process();
    name = phase;
    // The base is taken anew for each run, so memory still held from an earlier run does not count
    // as extra.
    ui_base = rss_mb(getpid());
    web_base = web ? rss_mb(web) : 0;
    // Set after the slow reads of /proc above, so that their time is not taken for a stall of the
    // phase.
    last_tick = g_get_monotonic_time();
    active = true;
  }
  void finish() {
    std::lock_guard lock(mu);
    active = false;
  }
  // A 1 ms main-loop timer: the gap between two ticks beyond its period is a stall.
  void tick() {
    std::lock_guard lock(mu);
    gint64 now = g_get_monotonic_time();
    if (active) {
      Phase& p = phases[name];
      // In microseconds, less the timer's own 1 ms: ticks 26,000 µs apart give a stall of 25 ms.
      p.max_stall_ms = std::max(p.max_stall_ms, static_cast<double>(now - last_tick) / 1000.0 - 1.0);
    }
    // Moves on between runs as well, so the gap is measured from the latest tick.
    last_tick = now;
  }
  void sample() {
    // Read before the lock is taken, so a tick on the main loop does not have to wait for it.
    double ui = rss_mb(getpid());
    double wp;
    {
      std::lock_guard lock(mu);
      if (!active) return;
      wp = web ? rss_mb(web) : 0;
      Phase& p = phases[name];
      // Keeps the peak. A drop below the base gives a negative difference, which the maximum
      // ignores.
      p.ui_extra_mb = std::max(p.ui_extra_mb, ui - ui_base);
      p.web_extra_mb = std::max(p.web_extra_mb, wp - web_base);
    }
  }
};

std::string read_file(const char* path) {
  // A file that cannot be opened gives an empty string, which the caller treats as an error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int run_locale_read(const char* bundle_path) {
  namespace commands = tolvane_lib::commands;
  std::string bundle = read_file(bundle_path);
  if (bundle.empty()) {
    std::fprintf(stderr, "locale-read: cannot read the bulk bundle %s\n", bundle_path);
    return 1;
  }
  // Generated before the window opens, so writing the files is not part of any measurement.
  auto& project = bench_support::locale_project();
  std::string script = kLocaleBench;
  // 8 is the length of "__REPO__". Just the first match is replaced, and the script holds the
  // marker once.
  script.replace(script.find("__REPO__"), 8, project.repo.string());

  shell::Shell app;
  // The bundle goes in first, because the measuring script reads TolvaneBulk from it as soon as it
  // starts.
  app.add_user_script(bundle);
  app.add_user_script(script);
  auto probe = std::make_shared<Probe>();
  auto dispatcher = std::make_shared<commands::Dispatcher>(
      commands::command_table(), tolvane_lib::runtime::Runtime::shared(), &app.app_handle());
  shell::Shell* appp = &app;
  app.set_command_handler([appp, dispatcher, probe](const std::string& name, nlohmann::json args, ReplyHandle reply) {
    // Answered without the dispatcher here and in the bulk handler alike, so the two small-call
    // figures differ by the path they take and not by command work.
    if (name == "ping") return reply(Reply{true, "null"});
    if (name == "bench_phase") {
      if (args.value("start", false)) {
        probe->start(args.value("name", std::string()));
      } else {
        probe->finish();
      }
      return reply(Reply{true, "null"});
    }
    if (name == "bench_done") {
      // The page has closed its last run with start: false, so tick() and sample() no longer
      // change the map. The figures join the page's own under the phase name: bulkMaxStallMs
      // stands beside bulkMs.
      for (const auto& [phase, p] : probe->phases) {
        args[phase + "MaxStallMs"] = p.max_stall_ms;
        args[phase + "UiExtraMB"] = p.ui_extra_mb;
        args[phase + "WebExtraMB"] = p.web_extra_mb;
      }
      std::printf("RESULT %s\n", args.dump().c_str());
      std::fflush(stdout);
      reply(Reply{true, "null"});
      // Ends the sampler's loop, which has no other way out.
      probe->stop = true;
      appp->quit();
      return;
    }
    // dispatch() gives false for a name it does not know; the reply must then come from here, or
    // the page would wait.
    if (!dispatcher->dispatch(name, std::move(args), reply)) reply(shell::text_failure("Command " + name + " not found"));
  });
  // Serves the calls made through invokeBulk. It takes no bench_phase or bench_done, since the
  // script sends those over the reply path.
  app.set_bulk_command_handler([dispatcher](const std::string& name, nlohmann::json args, ReplyHandle reply) {
    if (name == "ping") return reply(Reply{true, "null"});
    if (!dispatcher->dispatch_bulk(name, std::move(args), reply)) reply(shell::text_failure("Command " + name + " not found"));
  });
  // The plus turns the lambda into the plain function pointer GLib takes. The timer gets a bare
  // pointer, so this function must hold its own share of the probe for as long as the loop runs.
  g_timeout_add(1, +[](gpointer p) -> gboolean {
    static_cast<Probe*>(p)->tick();
    return G_SOURCE_CONTINUE;
  }, probe.get());
  // Needs its own thread: memory can peak just while the main loop is stalled, when a timer there
  // would not fire. The thread holds a share of the probe and so keeps it alive.
  std::thread sampler([probe] {
    while (!probe->stop) {
      probe->sample();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // Detached because the error returns below would otherwise destroy a joinable thread, which ends
  // the program.
  sampler.detach();

  auto context = shell::assemble_context();
  if (!context) {
    std::fprintf(stderr, "context: %s\n", context.error().c_str());
    return 1;
  }
  if (auto built = app.build(std::move(*context)); !built) {
    std::fprintf(stderr, "build: %s\n", built.error().c_str());
    return 1;
  }
  int status = app.run();
  std::error_code ignored;
  std::filesystem::remove_all(project.repo, ignored);  // main ends with _Exit, so no destructor does it
  return status;
}

// The baseline for paint-app: GTK and a web view with nothing of the shell around them, so the
// difference between the two is what the shell and its interface add.
int run_bare() {
  gtk_init(nullptr, nullptr);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 800, 600);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // "painted" must be the same in three places: the signal's detail, the handler registered below
  // and the name the probe script posts to. The signal is connected before the handler is
  // registered, so no message can arrive unheard.
  g_signal_connect(ucm, "script-message-received::painted",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
                     print_painted();
                     gtk_main_quit();
                   }),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(ucm, "painted");
  // Injected at document start, which lets the probe add its DOMContentLoaded listener in time.
  WebKitUserScript* s = webkit_user_script_new(kPaintProbeBare, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, s);
  // The manager keeps its own reference, so this one can be dropped.
  webkit_user_script_unref(s);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(ucm);
  gtk_container_add(GTK_CONTAINER(win), view);
  gtk_widget_show_all(win);
  // Loading comes last, once the script, the handler and the window are ready; a page loaded
  // earlier could miss the probe or paint nothing.
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><html><body></body></html>", nullptr);
  gtk_main();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // No argument gives an empty mode, which matches nothing and ends in the usage text with status
  // 2, as does locale-read without its bundle path.
  std::string mode = argc > 1 ? argv[1] : "";
  int status;
  if (mode == "ipc") {
    status = run_shell(true);
  } else if (mode == "paint-app") {
    status = run_shell(false);
  } else if (mode == "paint-bare") {
    status = run_bare();
  } else if (mode == "locale-read" && argc > 2) {
    status = run_locale_read(argv[2]);
  } else {
    std::fprintf(stderr, "usage: shell_ipc_harness ipc|paint-app|paint-bare|locale-read <bulk-bundle.js>\n");
    return 2;
  }
  // _Exit does not flush stdio buffers, so anything still held there would be lost without this.
  std::fflush(stdout);
  std::_Exit(status);  // skip joining the runtime's threads
}
