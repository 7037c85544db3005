// The parent's page: pairs this phone from the address's fragment, then shows the guard's day as
// the event stream tells it, and sends the parent's answers. Every refusal is the server's.
"use strict";

const WEEKDAYS = ["一", "二", "三", "四", "五", "六", "日"];
const $ = (id) => document.getElementById(id);
let chart = null;
let events = null;

function mmss(seconds) {
  const minutes = Math.floor(seconds / 60);
  return String(minutes).padStart(3, "0") + ":" + String(seconds % 60).padStart(2, "0");
}

function say(text) {
  $("message").textContent = text;
}

function showPaired(paired) {
  $("unpaired").hidden = paired;
  for (const id of ["today", "extra", "plan", "history", "more"]) $(id).hidden = !paired;
  if (!paired) $("request").hidden = true;
}

async function call(method, path, body) {
  const options = { method, credentials: "same-origin", headers: {} };
  if (body !== undefined) {
    options.headers["Content-Type"] = "application/json";
    options.body = JSON.stringify(body);
  }
  const answer = await fetch(path, options);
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

async function drawHistory() {
  const kept = await call("GET", "/api/history?days=14");
  const days = kept.days.slice().reverse();
  if (typeof Chart === "undefined") return;
  const data = {
    labels: days.map((day) => day.day.slice(5)),
    datasets: [
      { label: "用了(分)", data: days.map((day) => Math.round(day.usedSeconds / 60)), backgroundColor: "#00609B" },
      { label: "计划(分)", data: days.map((day) => Math.round(day.budgetSeconds / 60)), backgroundColor: "#93CBFF" },
      { label: "多给(分)", data: days.map((day) => Math.round(day.extraSeconds / 60)), backgroundColor: "#3A5464" },
    ],
  };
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

function listen() {
  if (events) events.close();
  events = new EventSource("/api/events");
  events.onmessage = (message) => render(JSON.parse(message.data));
  events.onerror = () => {
    // The browser tries again by itself; a stream refused for a token that no longer stands shows it.
    refresh().catch(() => {});
  };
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

async function start() {
  wire();
  // The token arrives once, in the fragment, which no request carries: it goes to the server in a
  // body and leaves the address at once.
  const fragment = decodeURIComponent(location.hash.slice(1));
  if (fragment) {
    history.replaceState(null, "", "/");
    try {
      await call("POST", "/api/pair", { token: fragment });
      say("这部手机已经配对");
    } catch (error) {
      /* already said */
    }
  }
  try {
    await refresh();
    listen();
    await drawHistory();
  } catch (error) {
    /* already said */
  }
}

document.addEventListener("DOMContentLoaded", start);
