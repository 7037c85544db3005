// A page on another port of the phone page's host, opened by the parent's phone in Debian's
// Chromium: the phone page keeps its token where only its own origin reads it, so the other page
// reads none and its requests carry none. A phone whose earlier page kept the token in a cookie
// (which every port of the host is sent) has it moved by the page, and the cookie gone.
//     node other_port.js SETTINGS.json
// SETTINGS: base, address (the pairing address), token (its token), moved (a token an earlier page
// kept in its cookie), other (the other port's page).
"use strict";

const fs = require("fs");
const { launchBrowser, phoneContext } = require("./phone");

const settings = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));

async function shown(page) {
  await page.waitForFunction(() => /^\d{3}:\d{2}$/.test(document.getElementById("Text_time").textContent));
}

// The page's token kept in its own origin's storage and in no cookie.
async function keptOnlyByThePage(context, page, token, name) {
  const kept = await page.evaluate(() => localStorage.getItem("kelvara-token"));
  if (kept !== token) throw new Error(`${name}: the page keeps ${kept}, not its token`);
  const cookies = await context.cookies();
  if (cookies.some((cookie) => cookie.name === "kelvara" || cookie.value.includes(token)))
    throw new Error(`${name}: a cookie holds the token: ${JSON.stringify(cookies)}`);
}

// The other port's script: what it read of the token and what its requests to the page's API did.
async function otherPort(page, name) {
  await page.goto(settings.other);
  await page.waitForFunction(() => window.tried !== undefined, null, { timeout: 10000 });
  const tried = await page.evaluate(() => window.tried);
  if (tried.token !== null) throw new Error(`${name}: the other port read a token: ${tried.token}`);
  if (tried.read === 200) throw new Error(`${name}: the other port read the day`);
}

async function main() {
  const browser = await launchBrowser();
  try {
    {
      const { context, page, faults } = await phoneContext(browser);
      await page.goto(settings.address);
      await shown(page);
      await keptOnlyByThePage(context, page, settings.token, "paired");
      if (faults.length) throw new Error(`paired: the page reported: ${faults.join("; ")}`);
      await otherPort(page, "paired");
      await context.close();
    }
    {
      const { context, page, faults } = await phoneContext(browser);
      await context.addCookies([
        { name: "kelvara", value: settings.moved, url: settings.base, secure: true, httpOnly: true, sameSite: "Strict" },
      ]);
      await page.goto(`${settings.base}/`);
      await shown(page);
      await keptOnlyByThePage(context, page, settings.moved, "moved from the cookie");
      if (faults.length) throw new Error(`moved from the cookie: the page reported: ${faults.join("; ")}`);
      await otherPort(page, "moved from the cookie");
      // A later visit needs no cookie.
      await page.goto(`${settings.base}/`);
      await shown(page);
      await context.close();
    }
    console.log("other port: ok");
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  console.error(`FAIL: ${error.message}`);
  process.exit(1);
});
