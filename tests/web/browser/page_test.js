// The phone page in Debian's Chromium: paired from the address `kelvara pair` printed, once the
// server proved it holds the key the address names; an address with another certificate's
// fingerprint, or a proof that does not verify, warns and never sends the token; the count shown
// before the chart library is asked for, the machine named, the count moving live, the child's
// request answered with +15, fields left empty or out of range refused in the form with a sentence
// and nothing sent, the week's plan shown as it stands and only the changed day saved, every
// confirmation within the screen, a request that comes while the page is open told by the title,
// a vibration and a chime the parent can turn off, the year drawn, the phone ending its own
// pairing; screenshots at a phone's and a desktop's size. Prints the time to the first figure.
//     node page_test.js SETTINGS.json
// SETTINGS: base, address, token, wrong and forged (addresses whose token is keptBack), artifacts,
// year (the averages the year must show, from the guard's days), machine (the name the page must
// show), plan (the guard's week), planChange ({weekday, minutes} to save), ask (a command that
// opens a child's request) and askers (a uid for each time it is run).
"use strict";

const fs = require("fs");
const path = require("path");
const { execFileSync } = require("child_process");
const { launchBrowser, phoneContext, watchFirstFigure, keptByThePage, countMoves, giveFifteen } = require("./phone");

const settings = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const MISMATCH = "证书不符：这可能不是你的电脑，请不要继续";
const VIEWPORT = { width: 390, height: 844 };

// Shown whole within the phone's screen, where the parent looks.
async function inView(page, selector, what) {
  const box = await page.locator(selector).boundingBox();
  if (!box || box.y < 0 || box.x < 0 || box.y + box.height > VIEWPORT.height || box.x + box.width > VIEWPORT.width)
    throw new Error(`${what}: ${selector} is not within the screen: ${JSON.stringify(box)}`);
}

// The element's text once it holds wanted (a string it contains), within the screen.
async function says(page, selector, wanted, what) {
  await page
    .waitForFunction(
      ([where, text]) => {
        const shown = document.querySelector(where);
        return shown && !shown.hidden && shown.textContent.includes(text);
      },
      [selector, wanted],
      { timeout: 10000 },
    )
    .catch(async () => {
      throw new Error(`${what}: ${selector} says ${JSON.stringify(await page.locator(selector).textContent())}`);
    });
  await inView(page, selector, what);
  return page.locator(selector).textContent();
}

// What the page did to make a request known: navigator.vibrate's calls and the tones it started.
function countAlerts() {
  window.alerts = { vibrations: 0, tones: 0 };
  Object.defineProperty(Navigator.prototype, "vibrate", {
    configurable: true,
    value: () => ++window.alerts.vibrations > 0,
  });
  const start = OscillatorNode.prototype.start;
  OscillatorNode.prototype.start = function (...when) {
    window.alerts.tones += 1;
    return start.apply(this, when);
  };
}

// The child asks, as another account each time (each may ask once in a few minutes).
function childAsks(uid) {
  execFileSync(settings.ask[0], settings.ask.slice(1), { uid, gid: uid, stdio: "pipe", timeout: 30000 });
}

// Fields refused with their sentence, and nothing sent for them.
async function refusedFields(page, sent, cases, submit, sentence) {
  for (const [field, value, wanted] of cases) {
    const before = sent.length;
    await page.locator(field).fill(value);
    await page.locator(submit).click();
    await says(page, sentence, wanted, `${field} holding ${JSON.stringify(value)}`);
    if ((await page.locator(field).getAttribute("aria-invalid")) !== "true")
      throw new Error(`${field} holding ${JSON.stringify(value)} is not marked`);
    await page.waitForTimeout(100);
    const posted = sent.slice(before).filter((request) => request.startsWith("POST"));
    if (posted.length) throw new Error(`${field} holding ${JSON.stringify(value)} was sent: ${posted.join("; ")}`);
  }
}

// The page warned, and the token went nowhere: in no request the page made, in no cookie, in
// nothing the page keeps.
async function refused(browser, address, name, route) {
  const { context, page, faults, sent } = await phoneContext(browser);
  if (route) await page.route("**/api/identity?*", route);
  await page.goto(address);
  await page.locator("#warning").waitFor({ state: "visible", timeout: 10000 });
  const title = await page.locator("#warning_title").textContent();
  if (title !== MISMATCH) throw new Error(`${name}: the warning says ${title}`);
  await page.waitForTimeout(500);
  if (!(await page.locator("#today").isHidden())) throw new Error(`${name}: the day is shown beside the warning`);
  const leaked = sent.filter((request) => request.includes(settings.keptBack) || request.includes("/api/pair"));
  if (leaked.length) throw new Error(`${name}: the token left the page: ${leaked.join("; ")}`);
  if (!sent.some((request) => request.includes("/api/identity?nonce=")))
    throw new Error(`${name}: the server was never asked to prove its key`);
  if ((await context.cookies()).length) throw new Error(`${name}: a cookie was set`);
  if (await page.evaluate(() => localStorage.getItem("kelvara-token"))) throw new Error(`${name}: a token was kept`);
  if (new URL(page.url()).hash !== "") throw new Error(`${name}: the token stays in the address`);
  if (faults.length) throw new Error(`${name}: the page reported: ${faults.join("; ")}`);
  await context.close();
  return page;
}

async function main() {
  const browser = await launchBrowser();
  try {
    // Another machine's certificate in the code: warned, with a screenshot of the warning.
    {
      const { context, page, sent } = await phoneContext(browser);
      await page.goto(settings.wrong);
      await page.locator("#warning").waitFor({ state: "visible", timeout: 10000 });
      await page.screenshot({ path: path.join(settings.artifacts, "page-warning.png"), fullPage: true });
      if (sent.some((request) => request.includes(settings.keptBack))) throw new Error("the token left the page");
      await context.close();
    }
    await refused(browser, settings.wrong, "another machine's fingerprint");
    // The right fingerprint, but a proof the certificate's key did not make: a server that shows the
    // machine's public certificate without holding its key.
    await refused(browser, settings.forged, "a proof that does not verify", async (route) => {
      const answer = await route.fetch();
      const proof = await answer.json();
      const signature = Buffer.from(proof.signature, "base64");
      signature[10] ^= 0x01;
      await route.fulfill({ response: answer, json: { ...proof, signature: signature.toString("base64") } });
    });

    const { context, page, faults, sent } = await phoneContext(browser);
    await watchFirstFigure(context);
    await context.addInitScript(countAlerts);
    await page.goto(settings.address);
    await page.waitForFunction(() => /^\d{3}:\d{2}$/.test(document.getElementById("Text_time").textContent));
    const firstFigure = await page.evaluate(() => window.firstFigureMs);
    console.log(`first figure (pairing address): ${Math.round(firstFigure)} ms`);
    // The count is shown before the chart library is even asked for.
    await page.waitForFunction(() => window.Chart && Chart.getChart(document.getElementById("history_chart")));
    const chartAsked = await page.evaluate(
      () => performance.getEntriesByName(new URL("/chart.js/chart.min.js", location.href).href)[0]?.startTime,
    );
    if (!(chartAsked >= firstFigure))
      throw new Error(`the chart library was asked for at ${chartAsked} ms, before the count at ${firstFigure} ms`);
    // The machine by its name, on the page and in the tab's title.
    const named = await page.locator("#machine").textContent();
    if (named !== `电脑：${settings.machine}`) throw new Error(`the page names the machine ${JSON.stringify(named)}`);
    if (!(await page.title()).includes(settings.machine)) throw new Error(`the title is ${await page.title()}`);
    // WebCrypto is there on a page whose self-signed certificate the phone took: https is secure.
    const secure = await page.evaluate(() => window.isSecureContext && typeof crypto.subtle?.verify === "function");
    if (!secure) throw new Error("no WebCrypto on the page");
    if (new URL(page.url()).hash !== "") throw new Error(`the token stays in the address: ${page.url()}`);
    const identity = sent.findIndex((request) => request.includes("/api/identity?nonce="));
    const pairing = sent.findIndex((request) => request.includes("/api/pair") && request.includes(settings.token));
    if (identity < 0 || pairing < identity) throw new Error(`the token went before the server's proof: ${sent.join("; ")}`);
    await keptByThePage({ context, page }, settings.token);

    // Live: the count moves without a reload.
    await countMoves(page);

    // The child's open request, in the title too, answered with +15: said within the screen.
    await page.locator("#request").waitFor({ state: "visible", timeout: 10000 });
    if (!(await page.title()).startsWith("(1) 孩子申请更多时间")) throw new Error(`the title is ${await page.title()}`);
    await page.screenshot({ path: path.join(settings.artifacts, "page-phone.png"), fullPage: true });
    await giveFifteen(page);
    await inView(page, "#message", "+15's confirmation");
    await page.waitForFunction(() => !document.title.includes("孩子申请"));

    // More time: an empty field or a figure out of range is refused beside it, nothing is sent.
    await refusedFields(
      page,
      sent,
      [
        ["#give_minutes", "", "请填写要多给的分钟数"],
        ["#give_minutes", "0", "1 到 999 之间的整数"],
        ["#give_minutes", "1000", "1 到 999 之间的整数"],
        ["#give_minutes", "2.5", "1 到 999 之间的整数"],
      ],
      "#give_form button[type=submit]",
      "#give_error",
    );
    await page.locator("#give_minutes").fill("20");
    await page.locator("#give_form button[type=submit]").click();
    await says(page, "#message", "多给了20分钟，今天还剩", "the form's give");
    if (!(await page.locator("#give_error").isHidden())) throw new Error("the give's refusal stays after it went");

    // The week's plan as it stands, a field a day; an emptied day refused; only the changed day saved.
    const shown = await page.$$eval("#plan_days input", (fields) => fields.map((field) => Number(field.value)));
    if (JSON.stringify(shown) !== JSON.stringify(settings.plan))
      throw new Error(`the plan's fields show ${shown}, not the guard's ${settings.plan}`);
    await refusedFields(
      page,
      sent,
      [
        ["#plan_2", "", "周二没有填"],
        ["#plan_2", "1000", "周二的分钟数要是 0 到 999 之间的整数"],
      ],
      "#plan_save",
      "#plan_error",
    );
    await page.locator("#plan_2").fill(String(settings.plan[1]));
    const { weekday, minutes } = settings.planChange;
    await page.locator(`#plan_${weekday}`).fill(String(minutes));
    const beforePlan = sent.length;
    await page.locator("#plan_save").click();
    await says(page, "#message", `已保存每周计划：周${"一二三四五六日"[weekday - 1]} ${minutes} 分钟`, "the plan's save");
    await page.screenshot({ path: path.join(settings.artifacts, "page-plan.png") });
    const planCalls = sent.slice(beforePlan).filter((request) => request.includes("/api/plan"));
    if (planCalls.length !== 1 || !planCalls[0].endsWith(JSON.stringify({ minutes, weekdays: [weekday] })))
      throw new Error(`the save sent ${planCalls.join("; ")}`);
    const saved = await page.$$eval("#plan_days input", (fields) => fields.map((field) => Number(field.value)));
    const wanted = settings.plan.map((was, index) => (index === weekday - 1 ? minutes : was));
    if (JSON.stringify(saved) !== JSON.stringify(wanted)) throw new Error(`the plan shows ${saved} after the save`);
    if (await page.locator("#plan_days input.changed").count()) throw new Error("a saved day is still marked changed");

    // A request while the page is open, the parent further down it: the title, a line at the top
    // that leads to the request, a vibration and a chime; with the sound turned off (and so kept),
    // the title, the line and the vibration alone.
    const alerts = () => page.evaluate(() => ({ ...window.alerts }));
    const before = await alerts();
    await page.locator("#history").scrollIntoViewIfNeeded();
    childAsks(settings.askers[0]);
    await page.waitForFunction(() => document.title.startsWith("(1) 孩子申请更多时间"), null, { timeout: 10000 });
    await says(page, "#message", "孩子申请更多时间：daemon", "the new request");
    const rung = await alerts();
    if (rung.vibrations !== before.vibrations + 1 || rung.tones <= before.tones)
      throw new Error(`a new request was not rung: ${JSON.stringify([before, rung])}`);
    await page.screenshot({ path: path.join(settings.artifacts, "page-request.png") });
    await page.locator("#message").click();
    await inView(page, "#request", "the request the line led to");
    await page.locator("#sound").uncheck();
    if ((await page.evaluate(() => localStorage.getItem("kelvara-sound"))) !== "off")
      throw new Error("the sound's choice is not kept");
    await page.locator("#refuse").click();
    await says(page, "#message", "已拒绝孩子的申请", "the refusal");
    await page.waitForFunction(() => !document.title.includes("孩子申请"));
    childAsks(settings.askers[1]);
    await page.waitForFunction(() => document.title.startsWith("(1) 孩子申请更多时间"), null, { timeout: 10000 });
    await says(page, "#message", "孩子申请更多时间：bin", "the request with the sound off");
    const quiet = await alerts();
    if (quiet.vibrations !== rung.vibrations + 1 || quiet.tones !== rung.tones)
      throw new Error(`the request with the sound off: ${JSON.stringify([rung, quiet])}`);
    await page.locator("#refuse").click();
    await says(page, "#message", "已拒绝孩子的申请", "the second refusal");

    // The last 30 days, a bar each, drawn with Debian's Chart.js.
    const drawn = () =>
      page.evaluate(() => {
        const chart = window.Chart && Chart.getChart(document.getElementById("history_chart"));
        return chart ? { labels: chart.data.labels, sets: chart.data.datasets.map((set) => set.data) } : null;
      });
    const days = await drawn();
    if (days.labels.length !== 30) throw new Error(`the days show ${days.labels.length} bars, not 30`);

    // The year: twelve months, each the average minutes a day of the days the guard kept in it.
    await page.locator("#view_year").click();
    await page.waitForFunction(
      () => Chart.getChart(document.getElementById("history_chart")).data.labels.length === 12,
      null,
      { timeout: 10000 },
    );
    const year = await drawn();
    const averages = [settings.year.usedSeconds, settings.year.budgetSeconds, settings.year.extraSeconds];
    averages.forEach((values, set) =>
      values.forEach((value, month) => {
        const shown = year.sets[set][month];
        // This month holds today, whose count moves on and whose +15 came after the days were read.
        const near = month === 11 ? Math.abs(shown - value) <= 1 || set === 2 : shown === value;
        if (!near) throw new Error(`the year's set ${set} month ${month} shows ${shown}, not ${value}: ${year.labels}`);
      }),
    );
    if (!/年/.test(year.labels[0]) || !year.labels.every((label) => /\d+月$/.test(label)))
      throw new Error(`the months are not labelled as months: ${year.labels}`);
    if ((await page.locator("#view_year").getAttribute("aria-pressed")) !== "true")
      throw new Error("the year's button does not show it is chosen");
    await page.locator("#history").scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(settings.artifacts, "page-year.png"), fullPage: true });

    await page.setViewportSize({ width: 1280, height: 900 });
    await page.waitForTimeout(300);
    await page.screenshot({ path: path.join(settings.artifacts, "page-desktop.png"), fullPage: true });

    // A later visit, on the phone again: the fingerprint kept from the code is checked again, and
    // the page goes on...
    await page.setViewportSize(VIEWPORT);
    await page.goto(`${settings.base}/`);
    await page.waitForFunction(() => /^\d{3}:\d{2}$/.test(document.getElementById("Text_time").textContent));
    console.log(`first figure (later visit): ${Math.round(await page.evaluate(() => window.firstFigureMs))} ms`);
    if (await page.locator("#sound").isChecked()) throw new Error("the sound turned off is on again");

    // 取消配对 on the phone itself, once confirmed: the phone forgets its token. A guard that cannot
    // end a pairing from a phone keeps it, and the page names the pairing for the parent to revoke.
    await page.locator("#unpair").click();
    const question = await says(page, "#unpair_question", settings.machine, "the unpairing's question");
    if (!question.includes("kelvara pair")) throw new Error(`the question does not say how to pair again: ${question}`);
    await page.locator("#unpair_yes").click();
    await says(page, "#message", "已取消这部手机的配对", "the unpairing");
    await page.locator("#unpaired").waitFor({ state: "visible" });
    if ((await context.cookies()).some((cookie) => cookie.name === "kelvara"))
      throw new Error("the phone keeps its token after ending its pairing");
    const after = await page.locator("#unpaired_text").textContent();
    const revoke = after.match(/kelvara pair --revoke ([0-9a-f]{8})/);
    if (revoke) console.log(`unpair: kept ${revoke[1]}`);
    else if (after.includes("电脑已经结束了这次配对")) console.log("unpair: ended");
    else throw new Error(`after the unpairing the page says ${after}`);
    if (!(await page.locator("#today").isHidden())) throw new Error("the day is shown after the unpairing");
    await page.screenshot({ path: path.join(settings.artifacts, "page-unpaired.png") });
    // ...and one kept for another machine's certificate stops the page at its warning.
    await page.evaluate(() => localStorage.setItem("kelvara-key", "A".repeat(43)));
    await page.goto(`${settings.base}/`);
    await page.locator("#warning").waitFor({ state: "visible", timeout: 10000 });
    if (!(await page.locator("#today").isHidden())) throw new Error("a later visit shows the day beside the warning");
    if (faults.length) throw new Error(`the page reported: ${faults.join("; ")}`);
    console.log("page: ok");
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  console.error(`FAIL: ${error.message}`);
  process.exit(1);
});
