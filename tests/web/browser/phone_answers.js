// The parent's phone in a scenario that the caller leads step by step (tests/e2e): Chromium opens
// the pairing address as `kelvara pair` printed it, sees the count move and the child's request
// come, and on the caller's "give" presses +15. One line a step on standard output:
//     paired | moving FIRST NEXT | request TEXT | given PAGE_SECONDS_BEFORE | done
//     node phone_answers.js ADDRESS ARTIFACTS_FOLDER
"use strict";

const path = require("path");
const readline = require("readline");
const phone = require("./phone");

const [address, artifacts] = process.argv.slice(2);
const commands = readline.createInterface({ input: process.stdin })[Symbol.asyncIterator]();

async function expectCommand(word) {
  const { value, done } = await commands.next();
  if (done || value.trim() !== word) throw new Error(`the caller said ${done ? "nothing" : value}, not ${word}`);
}

async function main() {
  const opened = await phone.openPhone();
  try {
    const { page, faults } = opened;
    await phone.pairAt(opened, address);
    console.log("paired");
    console.log(`moving ${(await phone.countMoves(page)).join(" ")}`);
    // The request comes while the page is open: the event stream brings it.
    await page.locator("#request").waitFor({ state: "visible", timeout: 20000 });
    console.log(`request ${await page.locator("#request_text").textContent()}`);
    await page.screenshot({ path: path.join(artifacts, "page-phone.png"), fullPage: true });
    await expectCommand("give");
    console.log(`given ${await phone.giveFifteen(page)}`);
    await page.screenshot({ path: path.join(artifacts, "page-phone-answered.png"), fullPage: true });
    await phone.desktopScreenshot(page, path.join(artifacts, "page-desktop.png"));
    if (faults.length) throw new Error(`the page reported: ${faults.join("; ")}`);
    console.log("done");
  } finally {
    await opened.browser.close();
  }
}

main().then(
  () => process.exit(0),
  (error) => {
    console.log(`FAIL: ${error.message}`);
    process.exit(1);
  },
);
