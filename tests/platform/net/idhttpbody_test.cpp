// Reply bodies as text: a byte-order mark decides the decoding, whatever
// the content type names.

#include "idhttp.h"

#include "encoding.h"
#include "streams.h"

#include "loopback.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// The last character, F0 9F 98 80 in UTF-8, is U+1F600, so the UTF-16 forms must carry it as the
// surrogate pair D83D DE00.
const std::string Text = "<?xml version=\"1.0\"?><a>Soci\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80</a>";
const std::string Mark = "\xEF\xBB\xBF";  // U+FEFF, which the decoded text keeps

// The text with each byte-order mark.
std::vector<std::string> MarkedForms()
{
    // The marks are put on by hand, FF FE for little-endian and FE FF for big-endian; the tests
    // expect exactly one mark back.
    return {"\xFF\xFE" + TEncoding::Unicode().GetBytes(Text), "\xFE\xFF" + TEncoding::BigEndianUnicode().GetBytes(Text),
            Mark + Text};
}

} // namespace

TEST(HttpBodyMark, TheMarkDecidesWhateverTheContentTypeNames)
{
    // Several charsets contradict the bytes on purpose, and one is unknown; each type is paired
    // with all three marked forms.
    const std::string_view Types[] = {"text/xml",
                                      "",
                                      "text/xml; charset=utf-8",
                                      "text/xml; charset=ISO-8859-1",
                                      "text/xml; charset=windows-1252",
                                      "text/xml; charset=utf-16",
                                      "text/xml; charset=utf-16le",
                                      "text/xml; charset=utf-16be",
                                      "application/octet-stream; charset=x-unknown"};
    for (std::string_view Type : Types) {
        SCOPED_TRACE(Type);
        for (const std::string& Bytes : MarkedForms())
            EXPECT_EQ(TIdCustomHTTP::DecodeBody(Bytes, Type), Mark + Text);
    }
    // Without a mark the content type still decides; bytes that only begin
    // like a mark are no mark.
    EXPECT_EQ(TIdCustomHTTP::DecodeBody("\xE9", "text/plain; charset=ISO-8859-1"), "\xC3\xA9");
    // FF is followed by 41, not FE, so it is read as U+00FF, which is C3 BF in UTF-8. The literal
    // is split because "\xFFA" would be a single hex escape.
    EXPECT_EQ(TIdCustomHTTP::DecodeBody("\xFF" "A", "text/plain; charset=ISO-8859-1"), "\xC3\xBF" "A");
    // Two of the UTF-8 mark's three bytes are not enough: EF and BB each become a character of
    // their own.
    EXPECT_EQ(TIdCustomHTTP::DecodeBody("\xEF\xBB" "A", "text/plain; charset=ISO-8859-1"), "\xC3\xAF\xC2\xBB" "A");
    EXPECT_EQ(TIdCustomHTTP::DecodeBody("", "text/xml; charset=utf-16"), "");
}

TEST(HttpBodyMark, CallRepliesUnderTextXmlAreReadByTheirMark)
{
    for (const std::string& Bytes : MarkedForms()) {
        SCOPED_TRACE(Bytes.substr(0, 2) == "\xFF\xFE" ? "little end first" : Bytes[0] == '\xFE' ? "big end first" : "UTF-8");
        // The handler ignores the request and its index, so the Get and the Post below receive the
        // same bytes.
        TRecordingHttpServer Server([&](const std::string&, int) {
            return TRecordingHttpServer::TAnswer{
                TRecordingHttpServer::Reply("200 OK", "Content-Type: text/xml\r\n", Bytes)};
        });
        TIdCustomHTTP Client(nullptr);
        EXPECT_EQ(Client.Get(Server.Base() + "/doc"), Mark + Text);
        TMemoryStream Source;
        Source.Write("{}", 2);
        // Writing leaves the position after the two bytes, so the stream is rewound before it
        // serves as the request body.
        Source.SetPosition(0);
        EXPECT_EQ(Client.Post(Server.Base() + "/call", &Source), Mark + Text);
    }
}
