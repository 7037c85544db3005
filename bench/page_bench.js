// How soon the phone page shows the count, in Debian's headless Chromium at a phone's size: each
// sample a new phone that opens the pairing address, then opens the page again as a later visit.
// Milliseconds from the start of the navigation to the count shown, and to the history's chart.
//     node page_bench.js SETTINGS.json     SETTINGS: address (the pairing address), base, samples
"use strict";

const fs = require("fs");
const { launchBrowser, phoneContext, watchFirstFigure } = require("../tests/web/browser/phone");

const settings = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));

async function opened(page, address) {
  await page.goto(address);
  await page.waitForFunction(() => window.firstFigureMs !== undefined, null, { timeout: 20000 });
  // The chart's own drawing, where the page draws one.
  await page
    .waitForFunction(() => window.Chart && Chart.getChart(document.getElementById("history_chart")), null, {
      timeout: 20000,
    })
    .catch(() => {});
  return page.evaluate(() => ({ figure: window.firstFigureMs, chart: performance.now() }));
}

function summary(name, values) {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  return `${name.padEnd(36)}${median.toFixed(0).padStart(8)}${sorted[0].toFixed(0).padStart(8)}${sorted[sorted.length - 1]
    .toFixed(0)
    .padStart(8)}`;
}

async function main() {
  const browser = await launchBrowser();
  const figures = { pairing: [], later: [], pairingChart: [], laterChart: [] };
  try {
    for (let sample = 0; sample < settings.samples; ++sample) {
      const { context, page } = await phoneContext(browser);
      await watchFirstFigure(context);
      const first = await opened(page, settings.address);
      const later = await opened(page, settings.base + "/");
      figures.pairing.push(first.figure);
      figures.pairingChart.push(first.chart);
      figures.later.push(later.figure);
      figures.laterChart.push(later.chart);
      await context.close();
    }
  } finally {
    await browser.close();
  }
  console.log(`${settings.samples} phones, ms from opening the address${"median".padStart(8)}${"min".padStart(8)}${"max".padStart(8)}`);
  console.log(summary("count shown, the pairing address", figures.pairing));
  console.log(summary("count shown, a later visit", figures.later));
  console.log(summary("chart drawn, the pairing address", figures.pairingChart));
  console.log(summary("chart drawn, a later visit", figures.laterChart));
}

main().catch((error) => {
  console.error(`FAIL: ${error.message}`);
  process.exit(1);
});
