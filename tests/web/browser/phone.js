// A phone's browser for the page's tests: Debian's headless Chromium through playwright-core,
// at a phone's size, with every page error and failed answer kept.
"use strict";

const { chromium } = require("playwright-core");

function seconds(text) {
  const [minutes, rest] = text.split(":").map(Number);
  return minutes * 60 + rest;
}

function launchBrowser() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    // Root in a test container has no user namespaces for Chromium's sandbox.
    args: process.getuid() === 0 ? ["--no-sandbox"] : [],
  });
}

// A phone of its own in the browser: every request it sends is kept, with its headers and body.
async function phoneContext(browser) {
  // The test's own certificate is no authority's.
  const context = await browser.newContext({
    ignoreHTTPSErrors: true,
    viewport: { width: 390, height: 844 },
    deviceScaleFactor: 2,
    isMobile: true,
    hasTouch: true,
    locale: "zh-CN",
  });
  const page = await context.newPage();
  const faults = [];
  const sent = [];
  page.on("pageerror", (error) => faults.push(String(error)));
  page.on("request", (request) =>
    sent.push(`${request.method()} ${request.url()} ${JSON.stringify(request.headers())} ${request.postData() || ""}`),
  );
  page.on("response", (response) => {
    if (response.status() >= 400) faults.push(`${response.status()} for ${response.url()}`);
  });
  return { context, page, faults, sent };
}

// When the count first shows, in ms from the start of the page's navigation (performance.now()),
// kept in window.firstFigureMs by a watcher put in before the page's own scripts run.
async function watchFirstFigure(context) {
  await context.addInitScript(() => {
    const seen = () => {
      const time = document.getElementById("Text_time");
      if (window.firstFigureMs === undefined && time && /^\d{3}:\d{2}$/.test(time.textContent)) {
        window.firstFigureMs = performance.now();
        watcher.disconnect();
      }
    };
    const watcher = new MutationObserver(seen);
    watcher.observe(document, { childList: true, subtree: true, characterData: true });
  });
}

async function openPhone() {
  const browser = await launchBrowser();
  return { browser, ...(await phoneContext(browser)) };
}

// The token kept where only the page's own origin reads it, and in no cookie, which every port of
// the host would be sent.
async function keptByThePage(phone, token) {
  const { context, page } = phone;
  const kept = await page.evaluate(() => localStorage.getItem("kelvara-token"));
  if (!kept || (token && kept !== token)) throw new Error(`the page does not keep its token: ${kept}`);
  const cookies = await context.cookies();
  if (cookies.length) throw new Error(`a cookie was set: ${JSON.stringify(cookies)}`);
}

// Opened at the pairing address: the count shown, the fragment gone from the address and the
// token kept by the page alone.
async function pairAt(phone, address) {
  const { page } = phone;
  await page.goto(address);
  await page.waitForFunction(() => /^\d{3}:\d{2}$/.test(document.getElementById("Text_time").textContent));
  if (new URL(page.url()).hash !== "") throw new Error(`the token stays in the address: ${page.url()}`);
  await keptByThePage(phone);
}

// Live: the count moves without a reload. Returns the two texts.
async function countMoves(page) {
  const time = page.locator("#Text_time");
  const first = await time.textContent();
  await page.waitForFunction((before) => document.getElementById("Text_time").textContent !== before, first, {
    timeout: 10000,
  });
  return [first, await time.textContent()];
}

// +15 on the open request: the request goes, the count has the minutes and the page says so.
async function giveFifteen(page) {
  const before = seconds(await page.locator("#Text_time").textContent());
  await page.locator("[data-give='15']").click();
  await page.locator("#request").waitFor({ state: "hidden", timeout: 10000 });
  await page.waitForFunction(
    (least) => {
      const [m, s] = document.getElementById("Text_time").textContent.split(":").map(Number);
      return m * 60 + s >= least;
    },
    before + 15 * 60 - 10,
    { timeout: 10000 },
  );
  // The event stream may bring the day before the answer to the page's own call, which says so.
  await page
    .waitForFunction(() => document.getElementById("message").textContent.includes("多给了15分钟"), null, {
      timeout: 10000,
    })
    .catch(async () => {
      throw new Error(`the page does not say what it gave: ${await page.locator("#message").textContent()}`);
    });
  return before;
}

// The page at a desktop's size, once Debian's Chart.js has drawn the days.
async function desktopScreenshot(page, file) {
  await page.waitForFunction(() => typeof window.Chart !== "undefined");
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.waitForTimeout(300);
  await page.screenshot({ path: file, fullPage: true });
}

module.exports = {
  seconds,
  watchFirstFigure,
  launchBrowser,
  phoneContext,
  openPhone,
  keptByThePage,
  pairAt,
  countMoves,
  giveFifteen,
  desktopScreenshot,
};
