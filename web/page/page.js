// The parent's page: pairs this phone from the address's fragment once the server proved it holds
// the key the fragment names, then shows the guard's day as the event stream tells it, and sends
// the parent's answers. A field left empty or out of range is refused in the form, with a
// sentence beside it; every other refusal is the server's, said at the top of the screen.
"use strict";

const WEEKDAYS = ["一", "二", "三", "四", "五", "六", "日"];
// Signed by the server before the nonce, as kelvara-web's ServerIdentity signs it.
const IDENTITY_LABEL = "kelvara-web identity v1\n";
const KEPT_KEY = "kelvara-key";
// "off" when the parent turned the request's sound off.
const SOUND_KEY = "kelvara-sound";
const TOKEN_KEY = "kelvara-token";
// Debian's Chart.js, asked for once the day is shown: it is most of the page's bytes.
const CHART_LIBRARY = "/chart.js/chart.min.js";
const $ = (id) => document.getElementById(id);
let chart = null;
let chartLibrary = null;
let streaming = 0;
let view = "days";
let machine = "";
// The open request already made known (its id), 0 for none; undefined until the first day came.
let knownRequest;
let audio = null;
let quieting = 0;

function mmss(seconds) {
  const minutes = Math.floor(seconds / 60);
  return String(minutes).padStart(3, "0") + ":" + String(seconds % 60).padStart(2, "0");
}

// What an action did ("done") or why it did not ("error"), or a child's new request ("request"),
// at the top of the screen.
function say(text, kind = "done") {
  const message = $("message");
  clearTimeout(quieting);
  delete message.dataset.lost;
  message.dataset.kind = kind;
  message.textContent = text;
  message.className = "message " + kind;
  message.hidden = !text;
  if (text && kind === "done") quieting = setTimeout(() => (message.hidden = true), 6000);
}

// The day could not be read: said until it can again.
function lost(text) {
  say(text, "error");
  $("message").dataset.lost = "yes";
}

function found() {
  if ($("message").dataset.lost) say("");
}

function base64url(bytes) {
  let text = "";
  for (const byte of new Uint8Array(bytes)) text += String.fromCharCode(byte);
  return btoa(text).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function bytesOf(base64) {
  return Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
}

// Whether this server holds the private key of the public key whose SHA-256 is fingerprint
// (base64url): its public key hashes to it and signs a nonce of ours. WebCrypto does the crypto.
async function serverHolds(fingerprint) {
  if (!window.crypto || !crypto.subtle) return false;
  try {
    const nonce = base64url(crypto.getRandomValues(new Uint8Array(32)));
    // No token and no cookie with it: it is asked before anything is known of the server, which
    // signs a few a second for each machine and says when to ask again.
    let answer;
    for (let tries = 1; ; ++tries) {
      answer = await fetch("/api/identity?nonce=" + nonce, { credentials: "omit", cache: "no-store" });
      if (answer.status !== 429 || tries === 5) break;
      await new Promise((resolve) => setTimeout(resolve, 1000 * Number(answer.headers.get("Retry-After") || 1)));
    }
    if (!answer.ok) return false;
    const proof = await answer.json();
    const spki = bytesOf(proof.spki);
    if (base64url(await crypto.subtle.digest("SHA-256", spki)) !== fingerprint) return false;
    const key = await crypto.subtle.importKey("spki", spki, { name: "ECDSA", namedCurve: "P-256" }, false, [
      "verify",
    ]);
    return await crypto.subtle.verify(
      { name: "ECDSA", hash: "SHA-256" },
      key,
      bytesOf(proof.signature),
      new TextEncoder().encode(IDENTITY_LABEL + nonce),
    );
  } catch (error) {
    return false;
  }
}

// The phone's token: kept where only this page's own origin (scheme, host and port) reads it, and
// sent in a header by authorized() alone, never in a cookie, which every port of the host is sent.
let heldToken = "";

function keptToken() {
  try {
    return localStorage.getItem(TOKEN_KEY) || heldToken;
  } catch (error) {
    return heldToken;
  }
}

function keepToken(token) {
  heldToken = token;
  try {
    localStorage.setItem(TOKEN_KEY, token);
  } catch (error) {
    /* private browsing: kept while the page is open */
  }
}

// Every request that carries the token: in Authorization, with nothing from the cookie jar; a
// change as JSON, the only kind the server takes.
function forgetToken() {
  heldToken = "";
  try {
    localStorage.removeItem(TOKEN_KEY);
  } catch (error) {
    /* private browsing: nothing kept */
  }
}
function authorized(method, path, body) {
  const token = keptToken();
  const options = { method, credentials: "omit", cache: "no-store", headers: {} };
  if (token) options.headers.Authorization = "Bearer " + token;
  if (method !== "GET") {
    options.headers["Content-Type"] = "application/json";
    options.body = JSON.stringify(body === undefined ? {} : body);
  }
  return fetch(path, options);
}

// A page of before kept the token in a cookie: the server gives it back once and forgets the cookie.
async function moveCookie() {
  try {
    const answer = await fetch("/api/pair", {
      method: "POST",
      credentials: "same-origin",
      cache: "no-store",
      headers: { "Content-Type": "application/json" },
      body: "{}",
    });
    const moved = answer.ok ? await answer.json() : {};
    if (moved.token) keepToken(moved.token);
  } catch (error) {
    /* nothing to move */
  }
}

function keptKey() {
  try {
    return localStorage.getItem(KEPT_KEY) || "";
  } catch (error) {
    return "";
  }
}

function keepKey(fingerprint) {
  try {
    localStorage.setItem(KEPT_KEY, fingerprint);
  } catch (error) {
    /* private browsing: the next visit is checked by the browser's own warning alone */
  }
}

// Everything else hidden: nothing more is asked of this server.
function warn(title, text) {
  for (const section of document.querySelectorAll("main > section")) section.hidden = true;
  $("warning_title").textContent = title;
  $("warning_text").textContent = text;
  $("warning").hidden = false;
  say("");
}

// #TOKEN&fp=KEY: the token, and the SHA-256 of the page's public key that `kelvara pair` read.
function fragmentOf(hash) {
  const [token, ...fields] = hash.slice(1).split("&");
  const read = { token: decodeURIComponent(token), fingerprint: "" };
  for (const field of fields) if (field.startsWith("fp=")) read.fingerprint = field.slice(3);
  return read;
}

function showPaired(paired) {
  $("unpaired").hidden = paired;
  for (const id of ["today", "extra", "plan", "history", "more", "phone"]) $(id).hidden = !paired;
  if (!paired) {
    $("request").hidden = true;
    document.title = "Kelvara";
  }
}

// Why the server said no to path, in the parent's words; error.status is the answer's.
async function refusal(answer, path) {
  const said = await answer.json().catch(() => ({}));
  const wait = answer.headers.get("Retry-After") || "1";
  const reasons = {
    400: "电脑不接受这个数值",
    401: "这部手机的配对已经取消或失效，请在电脑上重新运行 kelvara pair",
    409: path === "/api/refuse" ? "现在没有可以回答的申请，可能已经回答过了" : "电脑没有接受这个更改",
    429: "请 " + wait + " 秒后再试",
    501: "电脑上的 Kelvara 还不能这样做",
    503: said.error === "busy" ? "电脑正忙，请 " + wait + " 秒后再试" : "电脑上的 Kelvara 守护服务没有回答",
  };
  const error = new Error(reasons[answer.status] || "电脑回答出错（" + answer.status + "）");
  error.status = answer.status;
  return error;
}

// Every call of the page's API goes through here.
async function call(method, path, body) {
  const answer = await authorized(method, path, body);
  if (answer.status === 401) showPaired(false);
  if (!answer.ok) throw await refusal(answer, path);
  return answer.json();
}

// A refusal's sentence, or the network's when no answer came at all.
function reasonOf(error) {
  return error.status ? error.message : "连不上电脑：请确认手机和电脑在同一个网络里，电脑开着";
}

function render(day) {
  showPaired(true);
  machine = day.machine || "";
  $("machine").textContent = machine ? "电脑：" + machine : "";
  $("machine").hidden = !machine;
  $("unpair_question").textContent =
    "取消后，这部手机不能再查看或更改" + (machine ? " " + machine + " " : "这台电脑") +
    "的时间；要再用，得在电脑上重新运行 kelvara pair。";
  $("Text_time").textContent = mmss(day.remainingSeconds);
  $("state").textContent = day.paused
    ? "已暂停"
    : day.countedBy === "nobody"
      ? "现在没有计时：没有要计时的账户登录"
      : "计时中";
  $("budget").textContent =
    "今天的时间：" + day.budget + (day.extraTodayMinutes ? "，家长多给了" + day.extraTodayMinutes + "分钟" : "");
  $("pause").hidden = day.paused;
  $("resume").hidden = !day.paused;

  const request = day.request || {};
  $("request").hidden = request.state !== "open";
  if (request.state === "open") {
    $("request_text").textContent = (request.from || "孩子") + (request.at ? "，" + request.at.slice(-8, -3) : "");
  }
  announce(request);
  showPlan(day.plan || []);

  const list = (id, items, none) => {
    const target = $(id);
    target.replaceChildren();
    for (const text of items.length ? items : [none]) {
      const item = document.createElement("li");
      item.textContent = text;
      target.append(item);
    }
  };
  list("exempt", day.exempt.map((account) => account.name), "没有");
  list(
    "restorations",
    day.restorations.map(
      (put) => put.firstAt + " " + put.detail + (put.times > 1 ? "（" + put.times + "次，最近 " + put.lastAt + "）" : ""),
    ),
    "没有",
  );
}

async function refresh() {
  render(await call("GET", "/api/today"));
}

function soundOn() {
  try {
    return localStorage.getItem(SOUND_KEY) !== "off";
  } catch (error) {
    return true;
  }
}

// A browser plays sound only after the page was touched: the first touch makes the player ready.
function readySound() {
  const Player = window.AudioContext || window.webkitAudioContext;
  if (!Player) return;
  if (!audio) audio = new Player();
  if (audio.state === "suspended") audio.resume().catch(() => {});
}

// Two short tones.
function chime() {
  if (!audio || !soundOn()) return;
  const start = audio.currentTime + 0.05;
  [880, 1175].forEach((pitch, index) => {
    const at = start + index * 0.18;
    const tone = audio.createOscillator();
    const loudness = audio.createGain();
    tone.frequency.value = pitch;
    loudness.gain.setValueAtTime(0.0001, at);
    loudness.gain.exponentialRampToValueAtTime(0.25, at + 0.02);
    loudness.gain.exponentialRampToValueAtTime(0.0001, at + 0.16);
    tone.connect(loudness).connect(audio.destination);
    tone.start(at);
    tone.stop(at + 0.17);
  });
}

// The tab's title says an open request, also when the tab is in the background; a request that
// opens while the page is open also vibrates where the phone allows it, and chimes unless the
// parent turned that off. One open already when the page opened is shown, not rung.
function announce(request) {
  const open = request.state === "open";
  const named = machine ? machine + " · Kelvara" : "Kelvara";
  document.title = open ? "(1) 孩子申请更多时间 · " + named : named;
  const id = open ? request.id : 0;
  if (open && knownRequest !== undefined && id !== knownRequest) {
    say("孩子申请更多时间：" + (request.from || "孩子") + "。点这里回答", "request");
    if (navigator.vibrate) navigator.vibrate([200, 100, 200]);
    chime();
  }
  // Answered here or elsewhere: the request's line goes.
  if (!open && $("message").dataset.kind === "request" && !$("message").hidden) say("");
  knownRequest = id;
}

// The week's fields show the plan as it stands. A day the parent is changing keeps the parent's
// figure; each field remembers the guard's in data-shown, so that a save sends only the days that
// differ from it.
function showPlan(plan) {
  const today = (new Date().getDay() + 6) % 7;
  const days = $("plan_days");
  if (days.children.length !== plan.length) {
    days.replaceChildren();
    plan.forEach((minutes, index) => {
      const label = document.createElement("label");
      label.className = "plan-day" + (index === today ? " today" : "");
      const name = document.createElement("span");
      name.textContent = "周" + WEEKDAYS[index];
      if (index === today) name.title = "今天";
      const field = document.createElement("input");
      Object.assign(field, { type: "number", inputMode: "numeric", min: "0", max: "999", step: "1" });
      field.id = "plan_" + (index + 1);
      field.dataset.weekday = String(index + 1);
      field.setAttribute("aria-describedby", "plan_error");
      label.append(name, field);
      days.append(label);
    });
  }
  for (const field of planFields()) {
    const minutes = String(plan[Number(field.dataset.weekday) - 1]);
    if (field.dataset.shown === undefined || field.value === field.dataset.shown) field.value = minutes;
    field.dataset.shown = minutes;
  }
  markChanges();
}

function planFields() {
  return [...$("plan_days").querySelectorAll("input")];
}

function markChanges() {
  const changed = planFields().filter((field) => field.value !== field.dataset.shown);
  for (const field of planFields()) field.classList.toggle("changed", changed.includes(field));
  $("plan_save").textContent = changed.length ? "保存改动（" + changed.length + "天）" : "保存改动";
  $("plan_undo").hidden = !changed.length;
}

// A field's whole minutes from least to most, or null.
function minutesIn(field, least, most) {
  if (field.validity.badInput || !/^\d+$/.test(field.value.trim())) return null;
  const minutes = Number(field.value);
  return minutes >= least && minutes <= most ? minutes : null;
}

// The sentence under a form, the field marked and chosen; nothing is sent.
function refuseField(field, where, text) {
  field.setAttribute("aria-invalid", "true");
  $(where).textContent = text;
  $(where).hidden = false;
  field.focus();
}

function clearField(field, where) {
  field.removeAttribute("aria-invalid");
  $(where).hidden = true;
}

const minutes = (seconds) => Math.round(seconds / 60);

function bars(labels, used, budget, extra) {
  return {
    labels,
    datasets: [
      { label: "用了", data: used, backgroundColor: "#00609B" },
      { label: "计划", data: budget, backgroundColor: "#93CBFF" },
      { label: "多给", data: extra, backgroundColor: "#3A5464" },
    ],
  };
}

// The last 30 days the guard kept, a bar each, oldest first.
function dailyBars(days) {
  const shown = days.slice(0, 30).reverse();
  return bars(
    shown.map((day) => day.day.slice(5)),
    shown.map((day) => minutes(day.usedSeconds)),
    shown.map((day) => minutes(day.budgetSeconds)),
    shown.map((day) => minutes(day.extraSeconds)),
  );
}

// The twelve months up to the guard's latest day, a bar each of the minutes a day on average over
// the days the guard kept in that month; a month it kept none of has no bar.
function monthlyBars(days) {
  const latest = days.length ? days[0].day : new Date().toISOString().slice(0, 10);
  let year = Number(latest.slice(0, 4));
  let month = Number(latest.slice(5, 7));
  const months = [];
  for (let count = 0; count < 12; ++count) {
    months.unshift({ key: year + "-" + String(month).padStart(2, "0"), year, month, days: [] });
    if (--month === 0) {
      month = 12;
      --year;
    }
  }
  const byKey = new Map(months.map((entry) => [entry.key, entry]));
  for (const day of days) {
    const entry = byKey.get(day.day.slice(0, 7));
    if (entry) entry.days.push(day);
  }
  const average = (entry, field) =>
    entry.days.length ? minutes(entry.days.reduce((sum, day) => sum + day[field], 0) / entry.days.length) : null;
  return bars(
    months.map((entry, index) => (index === 0 || entry.month === 1 ? entry.year + "年" : "") + entry.month + "月"),
    months.map((entry) => average(entry, "usedSeconds")),
    months.map((entry) => average(entry, "budgetSeconds")),
    months.map((entry) => average(entry, "extraSeconds")),
  );
}

function choose(chosen) {
  view = chosen;
  for (const button of document.querySelectorAll("[data-view]"))
    button.setAttribute("aria-pressed", String(button.dataset.view === view));
  $("history_title").textContent = view === "year" ? "最近一年(分/天)" : "最近30天(分)";
  $("history_note").textContent =
    view === "year" ? "每月一条：那个月每天平均用了、计划和多给的分钟，只算守护服务记下的日子" : "";
}

// Debian's Chart.js, once: loaded when first needed, after the day is shown.
function loadChartLibrary() {
  if (!chartLibrary)
    chartLibrary = new Promise((resolve, reject) => {
      const script = document.createElement("script");
      script.src = CHART_LIBRARY;
      script.async = true;
      script.onload = resolve;
      script.onerror = () => {
        chartLibrary = null;
        reject(new Error("chart library"));
      };
      document.head.append(script);
    });
  return chartLibrary;
}

async function drawHistory() {
  // The guard keeps 400 days: a year's twelve months, whatever days it missed, are among them.
  const asked = call("GET", view === "year" ? "/api/history?days=400" : "/api/history?days=30");
  try {
    await loadChartLibrary();
  } catch (error) {
    $("history_note").textContent = "图表没有载入：请稍后刷新页面";
  }
  const kept = await asked;
  if (typeof Chart === "undefined") return;
  const data = view === "year" ? monthlyBars(kept.days) : dailyBars(kept.days);
  if (chart) {
    chart.data = data;
    chart.update();
    return;
  }
  chart = new Chart($("history_chart"), {
    type: "bar",
    data,
    options: { animation: false, responsive: true, scales: { y: { beginAtZero: true } } },
  });
}

// The day as the server streams it, read with fetch(): EventSource cannot send the token in a
// header. Ended or lost, the page asks once (which shows a token that no longer stands) and
// streams again a moment later; a newer listen(), or the end of the pairing, ends this one.
async function listen() {
  const mine = ++streaming;
  while (mine === streaming) {
    try {
      const answer = await authorized("GET", "/api/events");
      if (answer.ok && answer.body) {
        const reader = answer.body.getReader();
        const decoder = new TextDecoder();
        let pending = "";
        for (;;) {
          const { value, done } = await reader.read();
          if (done || mine !== streaming) break;
          pending += decoder.decode(value, { stream: true });
          for (let end; (end = pending.indexOf("\n\n")) >= 0; pending = pending.slice(end + 2))
            for (const line of pending.slice(0, end).split("\n"))
              if (line.startsWith("data: ")) {
                found();
                render(JSON.parse(line.slice(6)));
              }
        }
        reader.cancel().catch(() => {});
      }
    } catch (error) {
      /* lost: asked again below */
    }
    if (mine !== streaming) return;
    try {
      await refresh();
      found();
    } catch (error) {
      if (error.status === 401) return;
      lost("和电脑的连接断了，正在重新连接：" + reasonOf(error));
    }
    await new Promise((resolve) => setTimeout(resolve, 3000));
  }
}

// The day, then its stream and the history; tried again every few seconds while the computer
// does not answer.
async function follow() {
  try {
    await refresh();
  } catch (error) {
    if (error.status === 401) return;
    lost("看不到今天的时间：" + reasonOf(error) + "。5 秒后再试");
    setTimeout(follow, 5000);
    return;
  }
  found();
  listen().catch(() => {});
  drawHistory().catch((error) => {
    $("history_note").textContent = "没有读到以前的日子：" + reasonOf(error);
  });
}

// done: what happened, from the day after it; failed: what did not happen, before the reason.
async function act(method, path, body, done, failed) {
  try {
    const day = await call(method, path, body);
    // The day after the change, unless the guard did not tell it.
    if (day.remainingSeconds !== undefined) render(day);
    say(done(day));
    drawHistory().catch(() => {});
    return true;
  } catch (error) {
    say(failed + "：" + reasonOf(error), "error");
    return false;
  }
}

const left = (day) => (day.remainingSeconds === undefined ? "" : "，今天还剩 " + mmss(day.remainingSeconds));

// The changed days, a call for each figure: the guard sets one figure for a list of weekdays.
async function savePlan() {
  const changed = planFields().filter((field) => field.value !== field.dataset.shown);
  if (!changed.length) {
    $("plan_error").textContent = "没有改动：先改一天的分钟数，再保存";
    $("plan_error").hidden = false;
    return;
  }
  for (const field of changed) {
    const name = "周" + WEEKDAYS[Number(field.dataset.weekday) - 1];
    if (field.value.trim() === "" && !field.validity.badInput)
      return refuseField(field, "plan_error", name + "没有填：请填 0 到 999 之间的分钟数（0 是这天不能用电脑）");
    if (minutesIn(field, 0, 999) === null)
      return refuseField(field, "plan_error", name + "的分钟数要是 0 到 999 之间的整数");
  }
  const byMinutes = new Map();
  for (const field of changed) {
    const minutes = Number(field.value);
    byMinutes.set(minutes, [...(byMinutes.get(minutes) || []), Number(field.dataset.weekday)]);
  }
  const names = (weekdays) => weekdays.map((weekday) => "周" + WEEKDAYS[weekday - 1]).join("、");
  const saved = [];
  for (const [minutes, weekdays] of byMinutes) {
    const what = names(weekdays) + " " + minutes + " 分钟";
    const done = await act(
      "POST",
      "/api/plan",
      { minutes, weekdays },
      () => "已保存每周计划：" + [...saved, what].join("；"),
      (saved.length ? "已保存" + saved.join("；") + "，但" : "") + names(weekdays) + "没有保存",
    );
    if (!done) return;
    saved.push(what);
  }
}

async function unpair() {
  let answer;
  try {
    answer = await call("POST", "/api/unpair");
  } catch (error) {
    say("没有取消配对：" + reasonOf(error), "error");
    return;
  }
  // The pairing is over: its token goes, and so does the stream.
  streaming++;
  forgetToken();
  showPaired(false);
  $("unpaired_title").textContent = "这部手机已取消配对";
  $("unpaired_text").textContent = answer.unpaired
    ? "电脑已经结束了这次配对。要再用这部手机，请在电脑上用家长密码运行 kelvara pair，再扫描二维码。"
    : "这部手机已经忘了配对码，不能再查看或更改时间。电脑上还留着这次配对：请在电脑上用家长密码运行 " +
      "kelvara pair --revoke " + answer.pairing + " 把它删掉。";
  say("已取消这部手机的配对");
}

function wire() {
  for (const button of document.querySelectorAll("[data-give]")) {
    const minutes = Number(button.dataset.give);
    const done = (day) => "已同意孩子的申请：多给了" + minutes + "分钟" + left(day);
    button.addEventListener("click", () => act("POST", "/api/give", { minutes }, done, "没有多给时间"));
  }
  $("refuse").addEventListener("click", () =>
    act("POST", "/api/refuse", undefined, () => "已拒绝孩子的申请", "没有回答申请"),
  );
  $("pause").addEventListener("click", () =>
    act("POST", "/api/pause", undefined, () => "已暂停计时：到你点“继续计时”或今天结束", "没有暂停"),
  );
  $("resume").addEventListener("click", () =>
    act("POST", "/api/resume", undefined, (day) => "已继续计时" + left(day), "没有继续计时"),
  );
  const give = $("give_minutes");
  give.addEventListener("input", () => clearField(give, "give_error"));
  $("give_form").addEventListener("submit", (event) => {
    event.preventDefault();
    if (give.value.trim() === "" && !give.validity.badInput)
      return refuseField(give, "give_error", "请填写要多给的分钟数：1 到 999 之间的整数");
    const minutes = minutesIn(give, 1, 999);
    if (minutes === null) return refuseField(give, "give_error", "多给的分钟数要是 1 到 999 之间的整数");
    act("POST", "/api/give", { minutes }, (day) => "多给了" + minutes + "分钟" + left(day), "没有多给时间");
  });
  for (const button of document.querySelectorAll("[data-view]")) {
    button.addEventListener("click", () => {
      choose(button.dataset.view);
      drawHistory().catch(() => {});
    });
  }
  $("plan_days").addEventListener("input", (event) => {
    clearField(event.target, "plan_error");
    markChanges();
  });
  $("plan_undo").addEventListener("click", () => {
    for (const field of planFields()) {
      field.value = field.dataset.shown;
      clearField(field, "plan_error");
    }
    markChanges();
  });
  $("plan_form").addEventListener("submit", (event) => {
    event.preventDefault();
    savePlan();
  });
  const sound = $("sound");
  sound.checked = soundOn();
  sound.addEventListener("change", () => {
    try {
      localStorage.setItem(SOUND_KEY, sound.checked ? "on" : "off");
    } catch (error) {
      /* private browsing: the choice lasts while the page is open */
    }
    if (sound.checked) chime();
  });
  $("unpair").addEventListener("click", () => {
    $("unpair_confirm").hidden = false;
    $("unpair").hidden = true;
    $("unpair_confirm").scrollIntoView({ block: "nearest" });
  });
  $("unpair_no").addEventListener("click", () => {
    $("unpair_confirm").hidden = true;
    $("unpair").hidden = false;
  });
  $("unpair_yes").addEventListener("click", unpair);
  $("message").addEventListener("click", () => {
    if ($("message").dataset.kind === "request") $("request").scrollIntoView({ block: "start" });
    $("message").hidden = true;
  });
  for (const kind of ["pointerdown", "keydown"]) document.addEventListener(kind, readySound, { passive: true });
}

const MISMATCH = "证书不符：这可能不是你的电脑，请不要继续";
const UNCHECKED = "无法检查证书，请不要继续";

async function start() {
  wire();
  choose(view);
  // The token arrives once, in the fragment, which no request carries. It leaves the address at
  // once, and goes to the server in a body only once the server proved it holds the key of the
  // certificate whose fingerprint came with it.
  const fragment = location.hash ? fragmentOf(location.hash) : null;
  if (fragment) history.replaceState(null, "", "/");
  if (fragment && fragment.token) {
    if (!window.crypto || !crypto.subtle) {
      warn(UNCHECKED, "这个浏览器不能检查电脑的证书，配对码没有发出。请用手机自带的浏览器扫描二维码。");
      return;
    }
    if (!/^[A-Za-z0-9_-]{43}$/.test(fragment.fingerprint)) {
      warn(UNCHECKED, "二维码里没有证书指纹，配对码没有发出。请在电脑上重新运行 kelvara pair 再扫描。");
      return;
    }
    if (!(await serverHolds(fragment.fingerprint))) {
      warn(
        MISMATCH,
        "二维码里的证书指纹与这个网站的不一样：你连上的可能是别的电脑，或者有人在中间冒充它。" +
          "配对码没有发出。请确认手机连的是家里的网络，在电脑上重新运行 kelvara pair 再扫描。",
      );
      return;
    }
    keepKey(fragment.fingerprint);
    try {
      await call("POST", "/api/pair", { token: fragment.token });
      keepToken(fragment.token);
      say("这部手机已经配对");
    } catch (error) {
      say("这部手机没有配对上：" + reasonOf(error), "error");
    }
  } else if (keptKey() && !(await serverHolds(keptKey()))) {
    // A later visit to a server that no longer holds the key it was paired with.
    warn(MISMATCH, "这个网站的证书与配对时的不一样：你连上的可能是别的电脑。请不要在这里做任何操作。");
    return;
  } else if (!keptToken()) {
    await moveCookie();
  }
  // The count first, then the stream, then the chart library and the history.
  await follow();
}

document.addEventListener("DOMContentLoaded", start);
