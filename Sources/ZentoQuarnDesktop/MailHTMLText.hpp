#pragma once

#include <string>
#include <string_view>

namespace zentoquarn {

// A mail's HTML body as text to read in the panel, laid out as a browser
// would run it: inline markup (links, bold, spans) leaves no gap, so "<b>Hi</b>,"
// reads "Hi,"; blocks (paragraphs, line breaks, list items, rows, headings)
// start a new line; table cells are spaced; white space runs collapse to
// one space; comments and what style, script and head elements hold are
// dropped; the common character references (&amp; &lt; &gt; &quot; &apos;
// &nbsp; and numeric ones) are decoded. Lines are trimmed and empty ones
// dropped.
std::string mailHTMLText(std::string_view html);

} // namespace zentoquarn
