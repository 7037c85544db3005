// The parent's page: pairs this phone from the address's fragment once the server proved it holds
// the key the fragment names, then shows the guard's day as the event stream tells it, and sends
// the parent's answers. Every refusal is the server's.
"use strict";

const WEEKDAYS = ["一", "二", "三", "四", "五", "六", "日"];
// Signed by the server before the nonce, as kelvara-web's ServerIdentity signs it.
const IDENTITY_LABEL = "kelvara-web identity v1\n";
const KEPT_KEY = "kelvara-key";
const TOKEN_KEY = "kelvara-token";
const $ = (id) => document.getElementById(id);
let chart = null;
let streaming = 0;
let view = "days";

function mmss(seconds) {
  const minutes = Math.floor(seconds / 60);
  return String(minutes).padStart(3, "0") + ":" + String(seconds % 60).padStart(2, "0");
}

function say(text) {
  $("message").textContent = text;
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
  for (const id of ["today", "extra", "plan", "history", "more"]) $(id).hidden = !paired;
  if (!paired) $("request").hidden = true;
}

async function call(method, path, body) {
  const answer = await authorized(method, path, body);
  if (answer.status === 401) {
    showPaired(false);
    throw new Error("unpaired");
  }
  if (answer.status === 429) {
    const wait = answer.headers.get("Retry-After") || "1";
    say("请 " + wait + " 秒后再试");
    throw new Error("wait");
  }
  if (answer.status === 409) {
    say("现在没有可以回答的申请");
    throw new Error("refused");
  }
  if (!answer.ok) {
    say("没有找到 Kelvara 守护服务");
    throw new Error(String(answer.status));
  }
  return answer.json();
}

function render(day) {
  showPaired(true);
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

  const today = (new Date().getDay() + 6) % 7;
  const daysRow = $("plan_days");
  const minutesRow = $("plan_minutes");
  daysRow.replaceChildren();
  minutesRow.replaceChildren();
  day.plan.forEach((minutes, index) => {
    const head = document.createElement("th");
    head.textContent = WEEKDAYS[index];
    const cell = document.createElement("td");
    cell.textContent = String(minutes);
    if (index === today) {
      head.className = "today";
      cell.className = "today";
    }
    daysRow.append(head);
    minutesRow.append(cell);
  });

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

async function drawHistory() {
  // The guard keeps 400 days: a year's twelve months, whatever days it missed, are among them.
  const kept = await call("GET", view === "year" ? "/api/history?days=400" : "/api/history?days=30");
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
// streams again a moment later; a newer listen() ends this one.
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
              if (line.startsWith("data: ")) render(JSON.parse(line.slice(6)));
        }
        reader.cancel().catch(() => {});
      }
    } catch (error) {
      /* lost: asked again below */
    }
    if (mine !== streaming) return;
    await refresh().catch(() => {});
    await new Promise((resolve) => setTimeout(resolve, 3000));
  }
}

async function act(method, path, body, done) {
  try {
    render(await call(method, path, body));
    say(done);
    drawHistory().catch(() => {});
  } catch (error) {
    /* already said */
  }
}

function wire() {
  for (const button of document.querySelectorAll("[data-give]")) {
    const minutes = Number(button.dataset.give);
    button.addEventListener("click", () => act("POST", "/api/give", { minutes }, "多给了" + minutes + "分钟"));
  }
  $("refuse").addEventListener("click", () => act("POST", "/api/refuse", undefined, "已回答：不同意"));
  $("pause").addEventListener("click", () => act("POST", "/api/pause", undefined, "已暂停到继续或今天结束"));
  $("resume").addEventListener("click", () => act("POST", "/api/resume", undefined, "继续计时"));
  $("give_form").addEventListener("submit", (event) => {
    event.preventDefault();
    const minutes = Number($("give_minutes").value);
    act("POST", "/api/give", { minutes }, "多给了" + minutes + "分钟");
  });
  const choice = $("plan_choice");
  WEEKDAYS.forEach((name, index) => {
    const label = document.createElement("label");
    const box = document.createElement("input");
    box.type = "checkbox";
    box.value = String(index + 1);
    box.checked = true;
    label.append(box, "周" + name);
    choice.append(label);
  });
  for (const button of document.querySelectorAll("[data-view]")) {
    button.addEventListener("click", () => {
      choose(button.dataset.view);
      drawHistory().catch(() => {});
    });
  }
  $("plan_form").addEventListener("submit", (event) => {
    event.preventDefault();
    const weekdays = [...choice.querySelectorAll("input:checked")].map((box) => Number(box.value));
    if (!weekdays.length) {
      say("请选择至少一天");
      return;
    }
    act("POST", "/api/plan", { minutes: Number($("plan_value").value), weekdays }, "已保存每周计划");
  });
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
      /* already said */
    }
  } else if (keptKey() && !(await serverHolds(keptKey()))) {
    // A later visit to a server that no longer holds the key it was paired with.
    warn(MISMATCH, "这个网站的证书与配对时的不一样：你连上的可能是别的电脑。请不要在这里做任何操作。");
    return;
  } else if (!keptToken()) {
    await moveCookie();
  }
  try {
    await refresh();
    listen().catch(() => {});
    await drawHistory();
  } catch (error) {
    /* already said */
  }
}

document.addEventListener("DOMContentLoaded", start);
