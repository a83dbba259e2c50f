/*
 * Checks an address, then hands it to the client's own opener if there is one, to nothing when
 * headless, or else to SDL. The address is recorded before that choice, so the list also holds
 * ones that failed to open.
 */
#include "platform/web/web_address.h"

#include <SDL.h>

#include <cctype>

#include "platform/engine/context.h"

namespace tp {

bool IsWebAddress(const std::string& url) {
  auto starts = [&url](const char* p) {
    size_t n = std::char_traits<char>::length(p);
    if (url.size() <= n) return false;
    for (size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
    return true;
  };
  if (!starts("https://") && !starts("http://")) return false;
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;  // no spaces or control characters
  return true;
}

bool OpenWebAddress(const std::string& url) {
  Context& ctx = Context::Current();
  if (!IsWebAddress(url)) {
    ctx.log.Warning("Not a web address, not opened: " + url);
    return false;
  }
  WebAddresses& w = ctx.Get<WebAddresses>();
  w.opened.push_back(url);
  ctx.log.Info("Opening " + url);
  if (w.opener) return w.opener(url);
  if (ctx.headless()) return true;
  if (SDL_OpenURL(url.c_str()) != 0) {
    ctx.log.Warning(std::string("Could not open the browser: ") + SDL_GetError());
    return false;
  }
  return true;
}

}  // namespace tp
