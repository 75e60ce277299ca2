#include "WebPages.h"

namespace standin {

namespace {

const char *const pageStyle = R"css(
  :root { color-scheme: dark; }
  body { margin: 0; font: 14px/1.45 system-ui, sans-serif; background: #161618; color: #eee; }
  main { max-width: 360px; margin: 48px auto; padding: 0 20px; }
  h1 { font-size: 20px; font-weight: 600; }
  label { display: block; margin: 12px 0 4px; color: #aaa; }
  input { width: 100%; box-sizing: border-box; padding: 8px; border-radius: 6px; border: 1px solid #333;
          background: #1f1f22; color: #eee; }
  button { margin-top: 16px; padding: 9px 16px; border: 0; border-radius: 7px; background: #2f6fed;
           color: white; font-weight: 600; cursor: pointer; }
  #status { min-height: 1.5em; color: #9ab; }
)css";

// Posts to the panel when the page is shown inside it; a plain browser has no such handler.
const char *const bridgeScript = R"js(
  function postToPanel(message) {
    if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.authBridge)
      window.webkit.messageHandlers.authBridge.postMessage(message);
  }
  function autoRun() { return new URLSearchParams(location.search).get('auto') === '1'; }
)js";

std::string page(const std::string &title, const std::string &body, const std::string &script)
{
    return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
           title + "</title><style>" + pageStyle + "</style></head>\n<body>\n<main>\n" + body +
           "\n</main>\n<script>" + bridgeScript + script + "</script>\n</body></html>\n";
}

} // namespace

std::string WebPages::login()
{
    return page("Sign in · Lumvar", R"html(
<h1>Sign in to Lumvar</h1>
<form id="login-form">
  <label for="email">E-mail</label>
  <input id="email" name="email" type="email" value="editor@example.com" required>
  <label for="name">Name</label>
  <input id="name" name="name" value="Demo Editor">
  <button id="signin" type="submit">Sign in</button>
</form>
<p id="status" role="status"></p>)html",
                R"js(
  async function signIn(event) {
    if (event) event.preventDefault();
    const status = document.getElementById('status');
    status.textContent = 'Signing in…';
    try {
      const answer = await fetch('/ext/login/submit', {
        method: 'POST', credentials: 'same-origin', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ email: document.getElementById('email').value,
                               name: document.getElementById('name').value }) });
      if (!answer.ok) { status.textContent = 'Sign-in failed (HTTP ' + answer.status + ').'; return; }
      status.textContent = 'Signed in.';
      document.body.dataset.state = 'signed-in';
      postToPanel({ type: 'loginCompleted', version: 1 });
    } catch (error) {
      status.textContent = 'Sign-in failed: ' + error;
    }
  }
  document.getElementById('login-form').addEventListener('submit', signIn);
  if (autoRun()) signIn();
)js");
}

std::string WebPages::pricing()
{
    return page("Buy credits · Lumvar", R"html(
<h1>Buy credits</h1>
<p>Credits are added to the signed-in account at once.</p>
<button id="buy" data-credits="100" type="button">Buy 100 credits</button>
<button id="buy-500" data-credits="500" type="button">Buy 500 credits</button>
<p id="status" role="status"></p>)html",
                R"js(
  async function buy(credits) {
    const status = document.getElementById('status');
    status.textContent = 'Processing…';
    try {
      const answer = await fetch('/ext/pricing/purchase', {
        method: 'POST', credentials: 'same-origin', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ credits: credits }) });
      const result = await answer.json().catch(() => ({}));
      if (!answer.ok) { status.textContent = result.error || ('Purchase failed (HTTP ' + answer.status + ').'); return; }
      status.textContent = 'Purchase complete: ' + result.totalAvailableCredits + ' credits.';
      document.body.dataset.state = 'purchased';
      postToPanel({ type: 'purchaseCompleted', version: 1, sessionId: result.sessionId });
    } catch (error) {
      status.textContent = 'Purchase failed: ' + error;
    }
  }
  for (const button of document.querySelectorAll('button[data-credits]'))
    button.addEventListener('click', () => buy(Number(button.dataset.credits)));
  if (autoRun()) buy(100);
)js");
}

} // namespace standin
