#include "web/WebApi.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace kelvara::web {

namespace {

using nlohmann::json;

constexpr std::uint32_t kMostHistoryDays = 400;

WebResponse answer(int status, const json& body, std::int64_t retryAfter = 0) {
  return WebResponse{status, body.dump(), retryAfter, {}};
}

WebResponse error(int status, const char* what, std::int64_t retryAfter = 0) {
  return answer(status, json{{"error", what}}, retryAfter);
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameWithoutCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// "application/json; charset=utf-8" is application/json.
std::string mediaTypeOf(const std::string& contentType) {
  std::string type = contentType.substr(0, contentType.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
    type.pop_back();
  std::transform(type.begin(), type.end(), type.begin(), lower);
  return type;
}

std::int64_t wholeSeconds(std::int64_t ms) {
  return (ms + 999) / 1000;
}

// A JSON object body, or nothing for what is not one.
std::optional<json> objectOf(const std::string& body) {
  json parsed = json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

std::optional<std::uint32_t> whole(const json& value, std::uint32_t least, std::uint32_t most) {
  if (!value.is_number_integer()) return std::nullopt;
  const auto number = value.get<std::int64_t>();
  if (number < least || number > most) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

// "MMM:SS", as the program and the command show a count.
std::string countText(std::uint32_t seconds) {
  char text[16];
  std::snprintf(text, sizeof text, "%03u:%02u", seconds / 60, seconds % 60);
  return text;
}

json requestOf(const GuardOverview::Request& latest) {
  json request{{"id", latest.id}, {"state", latest.state}};
  if (latest.state == "given") request["minutes"] = latest.minutes;
  if (latest.state != "none") {
    request["from"] = latest.from;
    request["at"] = latest.at;
  }
  return request;
}

json overviewOf(const GuardOverview& day) {
  json counted = json::array();
  for (const auto& session : day.countedSessions)
    counted.push_back({{"id", session.id}, {"user", session.user}});
  json exempt = json::array();
  for (const auto& account : day.exempt)
    exempt.push_back({{"name", account.name}, {"uid", account.uid}});
  json restorations = json::array();
  for (const auto& restoration : day.restorations)
    restorations.push_back({{"kind", restoration.kind},
                            {"detail", restoration.detail},
                            {"firstAt", restoration.firstAt},
                            {"lastAt", restoration.lastAt},
                            {"times", restoration.times}});
  return json{{"remainingSeconds", day.remainingSeconds},
              {"paused", day.pause != "none"},
              {"pause", day.pause},
              {"today", day.day},
              {"budget", day.day.empty() ? std::string() : countText(day.budgetSeconds)},
              {"budgetSeconds", day.budgetSeconds},
              {"countedBy", day.countedBy},
              {"countedSessions", counted},
              {"extraTodayMinutes", day.extraSeconds / 60},
              {"extraTodaySeconds", day.extraSeconds},
              {"request", requestOf(day.request)},
              {"exempt", exempt},
              {"plan", day.plan},
              {"restorations", restorations}};
}

}  // namespace

WebApi::WebApi(GuardApi& guard, Clock nowMs, WebAccess::Hash hash, std::string machine)
    : guard_(guard), nowMs_(std::move(nowMs)), machine_(std::move(machine)), access_(std::move(hash)) {}

void WebApi::keepKnown(const std::string& kept, Keep keep) {
  std::lock_guard keeping(keeping_);
  std::lock_guard lock(mutex_);
  access_.readKnown(kept);
  keep_ = std::move(keep);
}

void WebApi::keepIfChanged() {
  std::lock_guard keeping(keeping_);
  std::string text;
  {
    std::lock_guard lock(mutex_);
    if (!access_.takeKnownChanged() || !keep_) return;
    text = access_.knownText();
  }
  keep_(text);
}

WebResponse WebApi::admit(const std::string& token) {
  if (token.empty()) return error(401, "unpaired");
  WebAccess::Decision decided;
  {
    std::lock_guard lock(mutex_);
    decided = access_.decide(token, nowMs_());
  }
  WebResponse taken{200, {}, 0, WebAccess::tokenShaped(token) ? WebAccess::pairingOf(token) : std::string()};
  switch (decided.verdict) {
    case WebAccess::Verdict::Believed:
      return taken;
    case WebAccess::Verdict::Wrong:
      return error(401, "unpaired");
    case WebAccess::Verdict::Wait:
      return error(429, "wait", wholeSeconds(decided.waitMs));
    case WebAccess::Verdict::Ask:
      break;
  }
  const GuardAnswer checked = guard_.check(token);
  std::optional<bool> right;
  if (checked == GuardAnswer::Done) right = true;
  if (checked == GuardAnswer::WrongPassword || checked == GuardAnswer::Invalid) right = false;
  {
    std::lock_guard lock(mutex_);
    access_.checked(token, right, nowMs_());
  }
  keepIfChanged();
  switch (checked) {
    case GuardAnswer::Done:
      return taken;
    case GuardAnswer::WrongPassword:
    case GuardAnswer::Invalid:
      return error(401, "unpaired");
    case GuardAnswer::TooSoon:
      // The guard checks a paired phone's token before any wait of its own: a token it holds back
      // is one of no pairing, or of a pairing's wrong secret. It is not counted wrong here, so
      // that the guard alone decides the next time.
      return error(401, "unpaired");
    case GuardAnswer::Unreachable:
    case GuardAnswer::Unsupported:
      break;
  }
  return error(503, "no guard", 5);
}

WebResponse WebApi::identity(const std::string& client) {
  std::lock_guard lock(mutex_);
  if (const auto wait = identity_.waitMs(client, nowMs_())) return error(429, "wait", wholeSeconds(wait));
  return WebResponse{200, {}, 0, {}};
}

std::string WebApi::bearerOf(const std::string& authorization) {
  constexpr std::string_view kScheme = "Bearer ";
  if (authorization.size() <= kScheme.size() ||
      !sameWithoutCase(authorization.substr(0, kScheme.size()), std::string(kScheme)))
    return {};
  return authorization.substr(kScheme.size());
}

// A call that changes something is the page's own: a browser names the page that sends it in
// Origin (and Sec-Fetch-Site), which no other page can set, and it is JSON, which no form and no
// cross-site request without the server's leave sends. What the page reads needs its token in a
// header, which no other page has and no other page's request carries.
std::optional<WebResponse> WebApi::foreign(const WebRequest& request) const {
  if (!request.fetchSite.empty() && request.fetchSite != "same-origin") return error(403, "origin");
  if (request.method != "POST") return std::nullopt;
  if (request.origin.empty() || request.host.empty() ||
      !sameWithoutCase(request.origin, "https://" + request.host))
    return error(403, "origin");
  if (mediaTypeOf(request.contentType) != "application/json") return error(415, "type");
  return std::nullopt;
}

WebResponse WebApi::openStream(const WebRequest& request) {
  if (auto refused = foreign(request)) return *refused;
  return admit(request.token);
}

WebResponse WebApi::handle(const WebRequest& request) {
  if (auto refused = foreign(request)) return *refused;
  if (request.path == "/api/pair") {
    if (request.method != "POST") return error(405, "method");
    return pair(request);
  }
  WebResponse admitted = admit(request.token);
  if (admitted.status != 200) return admitted;
  WebResponse answered = route(request);
  answered.pairing = admitted.pairing;
  return answered;
}

// The token from the address's fragment, in the body; or, with an empty body's object, the one an
// earlier page kept in its cookie, given back once so that the page keeps it where only it reads
// it (nothing to give back is no fault: most pages never had one).
WebResponse WebApi::pair(const WebRequest& request) {
  const auto body = objectOf(request.body);
  if (!body) return error(400, "body");
  const bool moved = !body->contains("token");
  if (moved && !body->empty()) return error(400, "body");
  if (moved && request.cookieToken.empty()) return answer(200, json{{"paired", false}});
  if (!moved && !(*body)["token"].is_string()) return error(400, "body");
  const std::string token = moved ? request.cookieToken : (*body)["token"].get<std::string>();
  WebResponse admitted = admit(token);
  if (admitted.status != 200) return admitted;
  json paired{{"paired", true}};
  if (moved) paired["token"] = token;
  admitted.body = paired.dump();
  return admitted;
}

WebResponse WebApi::route(const WebRequest& request) {
  const std::string& path = request.path;
  if (request.method == "GET") {
    if (path == "/api/today") {
      const auto shown = today();
      return shown ? WebResponse{200, *shown, 0, {}} : error(503, "no guard", 5);
    }
    if (path == "/api/history") return history(request);
    if (path == "/api/pair" || path == "/api/give" || path == "/api/refuse" || path == "/api/pause" ||
        path == "/api/resume" || path == "/api/plan" || path == "/api/unpair")
      return error(405, "method");
    return error(404, "no such call");
  }
  if (request.method != "POST") return error(405, "method");
  if (path == "/api/unpair") return unpair(request.token);
  if (path == "/api/refuse") return changed(guard_.refuse(request.token), request.token);
  if (path == "/api/pause") return changed(guard_.pauseDay(request.token), request.token);
  if (path == "/api/resume") return changed(guard_.resume(), request.token);
  if (path != "/api/give" && path != "/api/plan") {
    return path == "/api/today" || path == "/api/history" ? error(405, "method") : error(404, "no such call");
  }
  const auto body = objectOf(request.body);
  if (!body) return error(400, "body");
  if (path == "/api/give") {
    const auto minutes = body->contains("minutes") ? whole((*body)["minutes"], 1, 999) : std::nullopt;
    if (!minutes) return error(400, "minutes");
    return changed(guard_.give(request.token, *minutes), request.token);
  }
  const auto minutes = body->contains("minutes") ? whole((*body)["minutes"], 0, 999) : std::nullopt;
  if (!minutes) return error(400, "minutes");
  const json days = body->contains("weekdays") ? (*body)["weekdays"] : json();
  if (!days.is_array() || days.empty() || days.size() > 7) return error(400, "weekdays");
  std::vector<std::uint32_t> weekdays;
  for (const auto& day : days) {
    const auto number = whole(day, 1, 7);
    if (!number) return error(400, "weekdays");
    weekdays.push_back(*number);
  }
  return changed(guard_.setPlan(request.token, *minutes, weekdays), request.token);
}

WebResponse WebApi::changed(GuardAnswer answered, const std::string& token) {
  switch (answered) {
    case GuardAnswer::Done: {
      const auto shown = today();
      return shown ? WebResponse{200, *shown, 0, {}} : answer(200, json::object());
    }
    // The guard checks a paired phone's token before any wait of its own: a token it holds back
    // is of no pairing (ended since), as a wrong one is.
    case GuardAnswer::TooSoon:
    case GuardAnswer::WrongPassword: {
      // Revoked since it was believed: never again.
      {
        std::lock_guard lock(mutex_);
        access_.revoked(token, nowMs_());
      }
      keepIfChanged();
      return error(401, "unpaired");
    }
    case GuardAnswer::Invalid:
      return error(409, "refused");
    case GuardAnswer::Unsupported:
      return error(501, "not in this guard");
    case GuardAnswer::Unreachable:
      break;
  }
  return error(503, "no guard", 5);
}

// The phone forgets its token once the guard answered, whether or not this guard can end a
// pairing from the phone: the parent asked that this phone stop. A guard that cannot keeps the
// pairing, which the parent ends with `kelvara pair --revoke ID`: the answer names the ID.
WebResponse WebApi::unpair(const std::string& token) {
  const GuardAnswer answered = guard_.unpairToken(token);
  if (answered != GuardAnswer::Done && answered != GuardAnswer::Unsupported) return changed(answered, token);
  {
    std::lock_guard lock(mutex_);
    access_.revoked(token, nowMs_());
  }
  json body{{"unpaired", answered == GuardAnswer::Done}};
  // pair$<id>$<secret>, shaped so before it was let in.
  if (answered == GuardAnswer::Unsupported) body["pairing"] = token.substr(5, 8);
  WebResponse done = answer(200, body);
  done.forgetToken = true;
  return done;
}

WebResponse WebApi::history(const WebRequest& request) {
  std::uint32_t days = 7;
  if (const auto found = request.query.find("days"); found != request.query.end()) {
    const std::string& text = found->second;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), days);
    if (fault != std::errc() || end != text.data() + text.size() || days < 1 || days > kMostHistoryDays)
      return error(400, "days");
  }
  const auto kept = guard_.history(days);
  if (!kept) return error(503, "no guard", 5);
  json list = json::array();
  for (const auto& day : *kept)
    list.push_back({{"day", day.day},
                    {"budgetSeconds", day.budgetSeconds},
                    {"usedSeconds", day.usedSeconds},
                    {"restorations", day.restorations},
                    {"extraSeconds", day.extraSeconds}});
  return answer(200, json{{"days", list}});
}

std::optional<std::string> WebApi::today() {
  const auto day = guard_.overview();
  if (!day) return std::nullopt;
  json shown = overviewOf(*day);
  shown["machine"] = machine_;
  // The guard's names are printable already; a byte that is no UTF-8 is replaced, never refused.
  return shown.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace kelvara::web
