// The phone page in Debian's Chromium: paired from the address a phone scans, the count moving
// live, the child's request answered with +15; screenshots at a phone's and a desktop's size.
//     node page_test.js BASE_URL TOKEN ARTIFACTS_FOLDER
"use strict";

const path = require("path");
const phone = require("./phone");

const [base, token, artifacts] = process.argv.slice(2);

async function main() {
  const opened = await phone.openPhone();
  try {
    const { page, faults } = opened;
    await phone.pairAt(opened, `${base}/pair#${token}`);
    await phone.countMoves(page);
    // The child's open request, answered with +15.
    await page.locator("#request").waitFor({ state: "visible", timeout: 10000 });
    await page.screenshot({ path: path.join(artifacts, "page-phone.png"), fullPage: true });
    await phone.giveFifteen(page);
    await phone.desktopScreenshot(page, path.join(artifacts, "page-desktop.png"));
    if (faults.length) throw new Error(`the page reported: ${faults.join("; ")}`);
    console.log("page: ok");
  } finally {
    await opened.browser.close();
  }
}

main().catch((error) => {
  console.error(`FAIL: ${error.message}`);
  process.exit(1);
});
