// The phone page in Debian's Chromium: paired from the address `kelvara pair` printed, once the
// server proved it holds the key the address names; an address with another certificate's
// fingerprint, or a proof that does not verify, warns and never sends the token; the count moving
// live, the child's request answered with +15, the year drawn; screenshots at a phone's and a
// desktop's size.
//     node page_test.js SETTINGS.json
// SETTINGS: base, address, token, wrong and forged (addresses whose token is keptBack), artifacts,
// year (the averages the year must show, from the guard's days).
"use strict";

const fs = require("fs");
const path = require("path");
const { launchBrowser, phoneContext, keptByThePage, countMoves, giveFifteen } = require("./phone");

const settings = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const MISMATCH = "证书不符：这可能不是你的电脑，请不要继续";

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
    await page.goto(settings.address);
    await page.waitForFunction(() => /^\d{3}:\d{2}$/.test(document.getElementById("Text_time").textContent));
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

    // The child's open request, answered with +15.
    await page.locator("#request").waitFor({ state: "visible", timeout: 10000 });
    await page.screenshot({ path: path.join(settings.artifacts, "page-phone.png"), fullPage: true });
    await giveFifteen(page);

    // The last 30 days, a bar each, drawn with Debian's Chart.js.
    const drawn = () =>
      page.evaluate(() => {
        const chart = window.Chart && Chart.getChart(document.getElementById("history_chart"));
        return chart ? { labels: chart.data.labels, sets: chart.data.datasets.map((set) => set.data) } : null;
      });
    await page.waitForFunction(() => window.Chart && Chart.getChart(document.getElementById("history_chart")));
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
    const wanted = [settings.year.usedSeconds, settings.year.budgetSeconds, settings.year.extraSeconds];
    wanted.forEach((values, set) =>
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

    // A later visit: the fingerprint kept from the code is checked again, and the page goes on...
    await page.goto(`${settings.base}/`);
    await page.waitForFunction(() => /^\d{3}:\d{2}$/.test(document.getElementById("Text_time").textContent));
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
