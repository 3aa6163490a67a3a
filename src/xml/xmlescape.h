#pragma once

// Text escaping of the XML core: XML text and attribute values, character
// references, JSON strings and numbers, links, encoding names and relative
// paths. None of these routines fails.

#include <string>
#include <string_view>

class TEncoding;

// Replaces & < > ' " and the characters U+2018 and U+20AC by references.
std::string XmlEncodeText(std::string_view Text);
// Whether XmlEncodeText gives Text back as it is.
bool XmlEncodeTextKeeps(std::string_view Text);
// XmlEncodeText, and a carriage return as "&#13;": a text as it stands in
// an element, which every reader reads back as it is (a raw carriage
// return reads as a line feed).
std::string XmlEncodeContent(std::string_view Text);
// Whether XmlEncodeContent gives Text back as it is.
bool XmlEncodeContentKeeps(std::string_view Text);
// XmlEncodeText, and every character below 32 as "&#<code>;".
std::string XmlEncodeAttribute(std::string_view Text);
// Replaces the references &lt; &gt; &amp; &apos; &quot; and every character
// reference (&#65; &#x41;) by its character, in one pass. A reference to no
// character an XML document may carry (NUL, a surrogate, beyond U+10FFFF) or
// an unknown entity stays as it is.
std::string XmlDecodeEntities(std::string_view Text);

// Whether Text holds a character that no XML 1.0 document may carry, not
// even as a character reference: a control character other than tab, line
// feed and carriage return, or U+FFFE or U+FFFF.
bool HoldsNonXmlChar(std::string_view Text);
// Text with each such character replaced by U+FFFD, the replacement
// character.
std::string ReplaceNonXmlChars(std::string_view Text);

// Whether Name is an XML name without a colon (an NCName): what every
// reader, namespace-aware or not, takes as an element or attribute name.
// Malformed UTF-8 is no name.
bool IsXmlNCName(std::string_view Name);

// Whether the system's 8-bit code page has the character.
bool IsInSystemCodePage(char32_t C);
// Whether ISO-8859-1 has it as a printable character: ASCII and U+00A0 to
// U+00FF (the code page's 0x80-0x9F row is not among them).
bool IsInLatin1(char32_t C);
// Text and attribute values written in the 8-bit code page: every character
// it lacks becomes a character reference, so nothing is lost. Under an
// ISO-8859-1 label (Latin1) the code page's 0x80-0x9F row is referenced too,
// since other readers take those bytes as control characters.
std::string XmlEncodeUnmappable(std::string_view Text, bool Latin1 = false);
// Whether every character of Text is written as itself by XmlEncodeUnmappable.
bool XmlAllMappable(std::string_view Text, bool Latin1 = false);

// Backslash before each double quote and backslash; line feed, carriage
// return and tab as \n \r \t, other control characters as \uXXXX.
// Not StrToJsStr: a document's text goes out whole, NUL and no-break space included.
std::string JsonEscapeString(std::string_view Text);
// An integer JSON may carry bare: an optional "-", then "0" or digits not
// starting with 0, within 32 bits when longer than 9 characters.
bool IsJsonNumber(std::string_view Text);
// Text bare when it is such a number, else quoted and escaped.
std::string JsonQuoteValue(std::string_view Text);

// Percent-encodes (upper-case hexadecimal of the code) the characters up to
// 32, from 127 to 255, and < > # % " { } | \ ^ [ ] `; characters above 255
// stay as they are.
// Not the other URL encoders: the HTML output's rule for URI attributes, which leaves what Latin-1 lacks to the page.
std::string UrlEncodeHref(std::string_view Text);

// "utf-8": UTF-8; "utf-16": UTF-16 little endian; any other name the 8-bit
// code page. Letter case does not matter.
const TEncoding& EncodingFromName(std::string_view Name);
// Whether Name (ASCII case ignored) declares the 8-bit Western code page:
// ISO-8859-1 and its aliases, or Windows-1252, which the code page is.
bool IsEightBitEncodingName(std::string_view Name);
// Whether it declares ISO-8859-1 itself, which lacks the code page's
// 0x80-0x9F row.
bool IsLatin1EncodingName(std::string_view Name);
// Whether EncodingFromName gives the encoding Name declares.
bool IsWritableEncodingName(std::string_view Name);

// Folder joined with Relative, whose leading "../" and "./" steps (either
// slash) are applied to Folder; the result uses "/" throughout Relative. A
// relative Folder ("" for the working folder) gives a relative path, with the
// "../" steps that climb above it kept; above "/" is "/".
std::string ResolveRelativePath(std::string_view Folder, std::string_view Relative);
