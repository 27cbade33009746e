// The product icons of the pages: "/get_enabled_product_icon" and "/get_disabled_product_icon"
// with the query variable "prod_id" ask the command loop for the icon of the update source, and
// fall back to the built-in default icon of that variant. Served to every browser; only a logged-in
// one reaches the command loop.
#pragma once

#include <string>
#include <vector>

#include "installer/web/pages/page_replies.h"
#include "installer/web/gate/web_sessions.h"

// The icon of product "prod_id" as a PNG reply; the default icon of the variant when the query has
// no product, the browser has no session in `sessions` that is logged in, or the command loop
// gives no icon for it.
void sendProductIcon(PageCall& call, const SessionStore& sessions, bool enabled);
// The built-in default product icon, enabled or disabled, as a PNG reply.
void sendDefaultProductIcon(PageCall& call, bool enabled);

// The bytes of base64 `text` (RFC 4648 alphabet): other characters are skipped, decoding stops
// at the first "=".
std::vector<unsigned char> decodeBase64(const std::string& text);
