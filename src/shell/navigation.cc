/*
 * Decides whether a navigation stays in the window, goes to the browser or is refused, and matches
 * browser navigations against the last reported click.
 */
#include "shell/navigation.h"

#include "shell/url_policy.h"

namespace tolvane_lib::shell {

namespace {

// `uri` is `origin` itself or a URL under it (so "app://localhost.example" does not count).
bool on_origin(std::string_view uri, std::string_view origin) {
  // An empty origin is a prefix of everything, so it must be ruled out first.
  if (origin.empty() || !uri.starts_with(origin)) return false;
  if (uri.size() == origin.size()) return true;
  char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

}  // namespace

bool automation_requested(const EnvLookup& env) {
  auto v = env("TOLVANE_WEBDRIVER");
  return v && *v == "1";
}

NavigationDecision decide_navigation(std::string_view uri, std::string_view dev_origin) {
  // Tested before the browser rule, which would otherwise claim an http development origin.
  if (on_origin(uri, kAppOrigin) || uri == "about:blank" || on_origin(uri, dev_origin)) {
    return NavigationDecision::Load;
  }
  if (url_policy::is_browser_url(uri)) return NavigationDecision::OpenInBrowser;
  return NavigationDecision::Refuse;
}

void LinkClicks::clicked(std::string href, int64_t now) {
  href_ = std::move(href);
  at_ = now;
}

bool LinkClicks::take(std::string_view uri, int64_t now) {
  const bool reported = href_ && *href_ == uri && now >= at_ && now - at_ <= kWaitMicroseconds;
  // Cleared even on a mismatch, so one report never serves two navigations.
  href_.reset();
  return reported;
}

bool may_open_in_browser(const NavigationAction& action, LinkClicks& clicks, int64_t now) {
  // Returning here leaves the report unused.
  if (!action.link_click || !action.user_gesture) return false;
  return clicks.take(action.uri, now);
}

}  // namespace tolvane_lib::shell
