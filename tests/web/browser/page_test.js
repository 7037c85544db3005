// The phone page in Debian's Chromium: paired from the address a phone scans, the count moving
// live, the child's request answered with +15; screenshots at a phone's and a desktop's size.
//     node page_test.js BASE_URL TOKEN ARTIFACTS_FOLDER
"use strict";

const path = require("path");
const { chromium } = require("playwright-core");

const [base, token, artifacts] = process.argv.slice(2);

function seconds(text) {
  const [minutes, rest] = text.split(":").map(Number);
  return minutes * 60 + rest;
}

async function main() {
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    // Root in a test container has no user namespaces for Chromium's sandbox.
    args: process.getuid() === 0 ? ["--no-sandbox"] : [],
  });
  try {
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
    page.on("pageerror", (error) => faults.push(String(error)));
    page.on("response", (response) => {
      if (response.status() >= 400) faults.push(`${response.status()} for ${response.url()}`);
    });
    await page.goto(`${base}/pair#${token}`);
    const time = page.locator("#Text_time");
    await page.waitForFunction(() => /^\d{3}:\d{2}$/.test(document.getElementById("Text_time").textContent));
    if (new URL(page.url()).hash !== "") throw new Error(`the token stays in the address: ${page.url()}`);
    const cookies = await context.cookies();
    const kept = cookies.find((cookie) => cookie.name === "kelvara");
    if (!kept || !kept.httpOnly || !kept.secure || kept.sameSite !== "Strict")
      throw new Error(`the token's cookie is not kept as it must be: ${JSON.stringify(cookies)}`);

    // Live: the count moves without a reload.
    const first = await time.textContent();
    await page.waitForFunction((before) => document.getElementById("Text_time").textContent !== before, first, {
      timeout: 10000,
    });

    // The child's open request, answered with +15.
    await page.locator("#request").waitFor({ state: "visible", timeout: 10000 });
    await page.screenshot({ path: path.join(artifacts, "page-phone.png"), fullPage: true });
    const before = seconds(await time.textContent());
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
    const message = await page.locator("#message").textContent();
    if (!message.includes("15")) throw new Error(`the page does not say what it gave: ${message}`);

    // The chart of the days, drawn with Debian's Chart.js.
    await page.waitForFunction(() => typeof window.Chart !== "undefined");
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.waitForTimeout(300);
    await page.screenshot({ path: path.join(artifacts, "page-desktop.png"), fullPage: true });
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
