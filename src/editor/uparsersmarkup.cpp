// The XML and HTML tokenizers.

#include "uparsers.h"
#include "uparsers_p.h"

#include "ustring.h"

#include <algorithm>
#include <iterator>
#include <span>

using namespace uparsers_detail;

// ---------------------------------------------------------------------------
// TXMLSyntaxParser

namespace {

inline bool IsXmlNameChar(char32_t C)
{
    return C == '-' || IsIdent(C);
}

// XML range layout: bits 0-7 the state, 8 fisElement, 9 finElement, 10-11
// the closing bracket's fold mark, 32-63 the quote of an open string.
constexpr int XmlIsElementBit = 8;
constexpr int XmlInElementBit = 9;
constexpr int XmlNextCloseShift = 10;

} // namespace

TParserRange TXMLSyntaxParser::GetRange() const
{
    TParserRange Range = static_cast<TParserRange>(static_cast<int>(fState) & 0xFF);
    Range |= static_cast<TParserRange>(fisElement) << XmlIsElementBit;
    Range |= static_cast<TParserRange>(finElement) << XmlInElementBit;
    Range |= static_cast<TParserRange>(fnextClose & 3) << XmlNextCloseShift;
    // The quote is stored only while a string is open; one left over from an earlier string would
    // otherwise give two equal states different ranges.
    if (fState == tkString)
        Range |= static_cast<TParserRange>(fStringChar) << 32;
    return Range;
}

void TXMLSyntaxParser::SetRange(TParserRange Value)
{
    const int State = static_cast<int>(Value & 0xFF);
    fState = State < TokenKindCount ? static_cast<TtkTokenKind>(State) : tkUnknown;
    fisElement = ((Value >> XmlIsElementBit) & 1) != 0;
    finElement = ((Value >> XmlInElementBit) & 1) != 0;
    fnextClose = static_cast<TCollapseAction>((Value >> XmlNextCloseShift) & 3);
    fStringChar = fState == tkString ? static_cast<char32_t>(Value >> 32) : 0;
    // A tag continued from an earlier line did not begin on this one.
    fInElementLine = false;
}

void TXMLSyntaxParser::ReSetRange()
{
    SetRange(PackState(static_cast<int>(tkUnknown), 0));
}

// Takes the current character C together with the next one, N. In tkUnknown it looks for a token
// to start, in tkString and tkComment it waits for the end, and Ended carries the result of
// EndToken to Classified. In <a b="x"/> the '<' passes CollapseBegin, "a" becomes tkKey, "b"
// becomes tkKey2, and the '>' passes the fold mark chosen at '/'.
bool TXMLSyntaxParser::ClassifyChar(char32_t C, char32_t N)
{
    bool Ended = false;
    switch (fState) {
    case tkUnknown:
        if (C == '<') {
            if (N == '!') {
                fState = tkComment;
                break;
            }
            // fisElement waits for the element name, finElement says it has been read. Clearing
            // finElement keeps the slash of </a> from choosing a second mark, since this '<'
            // already passes CollapseEnd.
            fisElement = true;
            finElement = false;
            fInElementLine = true;
            fState = tkIdentifier;
            Ended = EndToken(N == '/' ? CollapseEnd : N == '?' ? CollapseNone : CollapseBegin);
        } else if (C == '\r' || C == '\n') {
            fInElementLine = false;
        } else if (C == '"' || C == '\'') {
            fState = tkString;
            fStringChar = C;
        } else if (C == '/') {
            // The mark is held until the coming '>'. A tag that began on this line gets
            // CollapseCancel, one continued from an earlier line gets CollapseEnd, and a slash
            // before the element name or outside a tag gets CollapseNone.
            fnextClose = !finElement ? CollapseNone : !fInElementLine ? CollapseEnd : CollapseCancel;
        } else if (C == '>') {
            finElement = false;
            Ended = EndToken(fnextClose);
            fnextClose = CollapseNone;
        } else if (IsIdentStart(C) && (fisElement || finElement)) {
            FKeyword.assign(1, static_cast<char>(UpCase(C)));
            // Inside a longer name the state stays tkUnknown and the token goes on: in <ab> the
            // 'a' sees 'b' and leaves, then the 'b' sees '>' and ends the token.
            if (IsXmlNameChar(N))
                break;
            // The element name wins over an attribute name.
            fState = fisElement ? tkKey : tkKey2;
            finElement = true;
            fisElement = false;
            Ended = EndToken();
        }
        break;
    case tkString:
        if (C == fStringChar) {
            // A doubled quote belongs to the string; both characters are taken at once so that the
            // second cannot be read as the closing quote.
            if (N == C)
                AppendNextChar();
            else
                Ended = EndToken();
        }
        break;
    case tkComment:
        if (C == '>')
            Ended = EndToken();
        break;
    default:
        break;
    }
    fPred = C;
    return Classified(Ended, C);
}

// ---------------------------------------------------------------------------
// THTMLParser

namespace {

constexpr std::string_view HtmlOpeningTags[] = {
    "!DOCTYPE", "A", "ABBR", "ACRONYM", "ADDRESS", "APPLET", "AREA", "B", "BASE", "BASEFONT", "BGSOUND", "BIG",
    "BLINK", "BLOCKQUOTE", "BODY", "BR", "BUTTON", "CAPTION", "CENTER", "CITE", "CODE", "COL", "COLGROUP",
    "COMMENT", "DD", "DEL", "DFN", "DIR", "DIV", "DL", "DT", "EM", "EMBED", "FIELDSET", "FONT", "FORM", "FRAME",
    "FRAMESET", "H1", "H2", "H3", "H4", "H5", "H6", "HEAD", "HR", "HTML", "I", "IFRAME", "ILAYER", "IMG", "INPUT",
    "INS", "ISINDEX", "KBD", "KEYGEN", "LABEL", "LAYER", "LEGEND", "LI", "LINK", "LISTING", "MAP", "MARQUEE",
    "MENU", "META", "MULTICOL", "NEXTID", "NOBR", "NOEMBED", "NOFRAMES", "NOLAYER", "NOSCRIPT", "OBJECT", "OL",
    "OPTION", "P", "PARAM", "PLAINTEXT", "PRE", "Q", "S", "SAMP", "SCRIPT", "SELECT", "SERVER", "SMALL", "SPACER",
    "SPAN", "STRIKE", "STRONG", "STYLE", "SUB", "SUP", "TABLE", "TBODY", "TD", "TEXTAREA", "TFOOT", "TH", "THEAD",
    "TITLE", "TR", "TT", "U", "UL", "VAR", "WBR", "XMP"};

// The slash is part of the name because BraceOpenProc takes only the '<' and leaves "/A" for
// TagNameProc.
constexpr std::string_view HtmlClosingTags[] = {
    "/A", "/ABBR", "/ACRONYM", "/ADDRESS", "/APPLET", "/B", "/BIG", "/BLINK", "/BLOCKQUOTE", "/BODY", "/BUTTON",
    "/CAPTION", "/CENTER", "/CITE", "/CODE", "/COLGROUP", "/COMMENT", "/DD", "/DEL", "/DFN", "/DIR", "/DIV", "/DL",
    "/DT", "/EM", "/EMBED", "/FIELDSET", "/FONT", "/FORM", "/FRAMESET", "/H1", "/H2", "/H3", "/H4", "/H5", "/H6",
    "/HEAD", "/HTML", "/I", "/IFRAME", "/ILAYER", "/INS", "/KBD", "/LABEL", "/LAYER", "/LEGEND", "/LI", "/LISTING",
    "/MAP", "/MARQUEE", "/MENU", "/MULTICOL", "/NOBR", "/NOEMBED", "/NOFRAMES", "/NOLAYER", "/NOSCRIPT", "/OBJECT",
    "/OL", "/OPTION", "/P", "/PRE", "/Q", "/S", "/SAMP", "/SCRIPT", "/SELECT", "/SERVER", "/SMALL", "/SPAN",
    "/STRIKE", "/STRONG", "/STYLE", "/SUB", "/SUP", "/TABLE", "/TBODY", "/TD", "/TEXTAREA", "/TFOOT", "/TH",
    "/THEAD", "/TITLE", "/TR", "/TT", "/U", "/UL", "/VAR", "/XMP"};

// EntityAt returns an index into this list, and AmpersandProc steps over the entity by the size of
// that entry. Matching ignores case, so "&eth;" finds "&ETH;" first; both have five characters, so
// the token is the same.
constexpr std::string_view HtmlEntities[] = {
    "&amp;", "&lt;", "&gt;", "&quot;", "&trade;", "&nbsp;", "&copy;", "&reg;", "&Agrave;", "&Aacute;", "&Acirc;",
    "&Atilde;", "&Auml;", "&Aring;", "&AElig;", "&Ccedil;", "&Egrave;", "&Eacute;", "&Ecirc;", "&Euml;",
    "&Igrave;", "&Iacute;", "&Icirc;", "&Iuml;", "&ETH;", "&Ntilde;", "&Ograve;", "&Oacute;", "&Ocirc;",
    "&Otilde;", "&Ouml;", "&Oslash;", "&Ugrave;", "&Uacute;", "&Ucirc;", "&Uuml;", "&Yacute;", "&THORN;",
    "&szlig;", "&agrave;", "&aacute;", "&acirc;", "&atilde;", "&auml;", "&aring;", "&aelig;", "&ccedil;",
    "&egrave;", "&eacute;", "&ecirc;", "&euml;", "&igrave;", "&iacute;", "&icirc;", "&iuml;", "&eth;", "&ntilde;",
    "&ograve;", "&oacute;", "&ocirc;", "&otilde;", "&ouml;", "&oslash;", "&ugrave;", "&uacute;", "&ucirc;",
    "&uuml;", "&yacute;", "&thorn;", "&yuml;", "&iexcl;", "&cent;", "&pound;", "&curren;", "&yen;", "&brvbar;",
    "&sect;", "&uml;", "&ordf;", "&laquo;", "&shy;", "&macr;", "&deg;", "&plusmn;", "&sup2;", "&sup3;", "&acute;",
    "&micro;", "&middot;", "&cedil;", "&sup1;", "&ordm;", "&raquo;", "&frac14;", "&frac12;", "&frac34;",
    "&iquest;", "&times;", "&divide", "&euro;", "&#9;", "&#127;", "&#128;", "&#129;", "&#130;", "&#131;",
    "&#132;", "&ldots;", "&#134;", "&#135;", "&#136;", "&#137;", "&#138;", "&#139;", "&#140;", "&#141;",
    "&#142;", "&#143;", "&#144;", "&#152;", "&#153;", "&#154;", "&#155;", "&#156;", "&#157;", "&#158;",
    "&#159;", "&#161;", "&#162;", "&#163;", "&#164;", "&#165;", "&#166;", "&#167;", "&#168;", "&#170;",
    "&#175;", "&#176;", "&#177;", "&#178;", "&#180;", "&#181;", "&#183;", "&#184;", "&#185;", "&#186;",
    "&#188;", "&#189;", "&#190;", "&#191;", "&#215;"};
static_assert(std::size(HtmlEntities) == 151);

// HTML range layout: bits 0-7 the range state, bit 8 an open SCRIPT element.
constexpr int HtmlInScriptBit = 8;

// TagNameProc builds the same sum while it scans, so the two must change together. Finding names
// typed in lower case also depends on HtmlHashTable giving both cases of a letter the same value.
int TagHash(std::string_view Name)
{
    int Hash = 0;
    for (char C : Name)
        Hash += C >= '0' && C <= '9' ? C - '0' : HtmlHashTable[static_cast<unsigned char>(C)];
    return Hash;
}

// '!' and '/' count as letters so that "!DOCTYPE" and "/A" are read as whole names. The limit of
// 256 matters because TagNameProc narrows the character to a byte and indexes the hash table with
// it.
inline bool IsTagLetter(char32_t C)
{
    return C < 256 && (Is(C, ckLetter) || C == '!' || C == '/');
}

} // namespace

THTMLParser::THTMLParser()
{
    MakeMethodTables();
}

THTMLParser::~THTMLParser() = default;

// Meant to run once, from the constructor: names are appended to their buckets, so a second call
// would list them twice. Null and the line breaks are tested before C <= 32, which would otherwise
// send them to SpaceProc.
void THTMLParser::MakeMethodTables()
{
    for (unsigned C = 0; C < 256; ++C) {
        TProc Proc = &THTMLParser::IdentProc;
        if (C == 0)
            Proc = &THTMLParser::NullProc;
        else if (C == '\n')
            Proc = &THTMLParser::LFProc;
        else if (C == '\r')
            Proc = &THTMLParser::CRProc;
        else if (C <= 32)
            Proc = &THTMLParser::SpaceProc;
        else if (C == '"')
            Proc = &THTMLParser::StringProc;
        else if (C == '&')
            Proc = &THTMLParser::AmpersandProc;
        else if (C == '<')
            Proc = &THTMLParser::BraceOpenProc;
        else if (C == '=')
            Proc = &THTMLParser::EqualProc;
        else if (C == '>')
            Proc = &THTMLParser::BraceCloseProc;
        fProcTable[C] = Proc;
    }
    // Every recognised name hashes to at most 243 ("/BLOCKQUOTE" is the top).
    for (std::span<const std::string_view> List : {std::span<const std::string_view>(HtmlOpeningTags),
                                                    std::span<const std::string_view>(HtmlClosingTags)}) {
        for (std::string_view Name : List) {
            const auto Hash = static_cast<std::size_t>(TagHash(Name));
            if (Hash < fIdentFuncTable.size())
                fIdentFuncTable[Hash].push_back(Name);
        }
    }
}

// The pending entity in fAndCode is not part of the range, since the very next call of Next uses
// it up.
TParserRange THTMLParser::GetRange() const
{
    return static_cast<TParserRange>(fRange) | static_cast<TParserRange>(fInScript) << HtmlInScriptBit;
}

void THTMLParser::SetRange(TParserRange Value)
{
    const auto State = static_cast<int>(Value & 0xFF);
    // Relies on rsScript being the highest range state; one declared after it would come back as
    // rsText.
    fRange = State <= rsScript ? static_cast<TRangeState>(State) : rsText;
    fInScript = ((Value >> HtmlInScriptBit) & 1) != 0;
}

void THTMLParser::ReSetRange()
{
    fRange = rsText;
    fInScript = false;
}

// Reads the first token at once, in whatever range is set, so a saved range has to be restored
// before this call, not after it.
void THTMLParser::SetLine(std::string_view NewValue)
{
    fLine.Assign(NewValue);
    Run = 0;
    fAndCode = -1;
    // An empty first token keeps the kind before it; the last line's end
    // (tkNull) would end this line before its first character.
    fTokenID = tkUnknown;
    Next();
}

void THTMLParser::GetLine(std::string_view& ALine, int& AIndex) const
{
    ALine = fLine.Line();
    AIndex = Run;
}

std::string THTMLParser::GetToken()
{
    return std::string(fLine.Text(fTokenPos, Run));
}

// Reads one token from Run. Text, script, comment and ASP ranges have their own scanners; in the
// other ranges the first character picks the handler, which may move fRange on. In <a href="x">
// the range goes from rsKey to rsParam, rsValue, back to rsParam and then rsText. The result is
// true even at the end of the line, so a caller has to stop at tkNull.
bool THTMLParser::Next()
{
    fTokenPos = Run;
    switch (fRange) {
    case rsASP:
        AspProc();
        break;
    case rsComment:
        CommentProc();
        break;
    case rsText:
    case rsScript:
        TextProc();
        break;
    default:
        RunHandler();
        break;
    }
    SetAttributes(fTokenID);
    return true;
}

void THTMLParser::RunHandler()
{
    const char32_t C = fLine.At(Run);
    // A character above 255 takes the handler of any other character.
    (this->*fProcTable[C < 256 ? C : 'a'])();
}

void THTMLParser::NullProc()
{
    fTokenID = tkNull;
}

void THTMLParser::SpaceProc()
{
    fTokenID = tkSpace;
    ++Run;
    for (;;) {
        const char32_t C = fLine.At(Run);
        // A tab ends the run and starts the next token: two spaces, a tab and a space give two
        // tokens.
        if (C < 1 || C > 32 || C == '\t' || C == '\n' || C == '\r')
            break;
        ++Run;
    }
}

void THTMLParser::LFProc()
{
    fTokenID = tkSpace;
    ++Run;
}

void THTMLParser::CRProc()
{
    fTokenID = tkSpace;
    ++Run;
    if (fLine.At(Run) == '\n')
        ++Run;
}

void THTMLParser::StringProc()
{
    if (fRange == rsValue) {
        fTokenID = tkValue;
        fRange = rsParam;
    } else {
        fTokenID = tkString;
    }
    ++Run;
    for (;;) {
        const char32_t C = fLine.At(Run);
        // An open quote ends with the line. After a value fRange is already rsParam, so the next
        // line does not continue the string.
        if (C == 0 || C == '\n' || C == '\r')
            break;
        ++Run;
        if (C == '"')
            break;
    }
}

void THTMLParser::AmpersandProc()
{
    // Without an entity found ahead the token is empty; the range change
    // alone lets the line go on.
    if (fAndCode >= 0) {
        fTokenID = tkAmpersand;
        Run += static_cast<int>(HtmlEntities[static_cast<std::size_t>(fAndCode)].size());
    }
    fAndCode = -1;
    fRange = rsText;
}

void THTMLParser::BraceOpenProc()
{
    ++Run;
    // Any "</" ends the script before the tag name is known, so the '>' of that tag leads to
    // rsText.
    if (fLine.At(Run) == '/')
        fInScript = false;
    // Both dashes are required, which leaves "<!DOCTYPE" to the last branch, to be read as a tag
    // name. Only "<!--" becomes a token here; CommentProc takes the rest.
    if (fLine.At(Run) == '!' && fLine.At(Run + 1) == '-' && fLine.At(Run + 2) == '-') {
        Run += 3;
        fTokenID = tkComment;
        fRange = rsComment;
    } else if (fLine.At(Run) == '%') {
        ++Run;
        fTokenID = tkASP;
        fRange = rsASP;
    } else {
        fTokenID = tkSymbol;
        fRange = rsKey;
    }
}

void THTMLParser::EqualProc()
{
    fTokenID = tkSymbol;
    ++Run;
    // Spaces leave fRange alone, so in a = "x" the quote still finds rsValue and gives tkValue.
    fRange = rsValue;
}

void THTMLParser::BraceCloseProc()
{
    // In <script /> the slash cancels the script that TagNameProc opened. For a '>' that starts
    // the line the index is -1, which At has to accept.
    if (fLine.At(Run - 1) == '/')
        fInScript = false;
    fTokenID = tkSymbol;
    ++Run;
    fRange = fInScript ? rsScript : rsText;
}

void THTMLParser::IdentProc()
{
    switch (fRange) {
    case rsKey:
        TagNameProc();
        // Needed even when no name was read: after "<#" the token is empty, and staying in rsKey
        // would give the same empty token without end.
        fRange = rsParam;
        return;
    case rsValue:
        fTokenID = tkValue;
        // The first character is taken untested, so Run moves on. A value stops at a blank or '>',
        // so a=b=c has the value "b=c", while the names below also stop at '=' and '"'.
        do
            ++Run;
        while (fLine.At(Run) > 32 && fLine.At(Run) != '>');
        fRange = rsParam;
        return;
    default:
        fTokenID = tkIdentifier;
        do
            ++Run;
        while (fLine.At(Run) > 32 && fLine.At(Run) != '"' && fLine.At(Run) != '=' && fLine.At(Run) != '>');
        return;
    }
}

// Reads letters, then digits, so "h1" is one name and the "x" of "h1x" is left for the next token.
// A sum above 243 belongs to no listed name and gives tkIdentifier without a lookup; a lower one
// that matches nothing gives tkUndefKey.
void THTMLParser::TagNameProc()
{
    fToIdent = Run;
    int End = Run;
    int Hash = 0;
    std::string Name;
    for (; IsTagLetter(fLine.At(End)); ++End) {
        const auto C = static_cast<char>(fLine.At(End));
        Hash += HtmlHashTable[static_cast<unsigned char>(C)];
        Name += C;
    }
    for (; IsDigit(fLine.At(End)); ++End) {
        const auto C = static_cast<char>(fLine.At(End));
        Hash += C - '0';
        Name += C;
    }
    fStringLen = End - Run;
    if (Hash > 243) {
        fTokenID = tkIdentifier;
    } else if (IsTagName(Name)) {
        fTokenID = tkKey;
        // "/SCRIPT" does not match, so the closing tag cannot set the flag. The range itself turns
        // to rsScript at the '>'.
        if (SameText(Name, "SCRIPT"))
            fInScript = true;
    } else {
        fTokenID = tkUndefKey;
    }
    Run += fStringLen;
}

bool THTMLParser::IsTagName(std::string_view Name) const
{
    const int Hash = TagHash(Name);
    if (Hash < 0 || Hash > 243)
        return false;
    // The table needs at least 244 buckets for this index. Full names are compared because the sum
    // ignores order: "TD" and "DT" share a bucket.
    const auto& Candidates = fIdentFuncTable[static_cast<std::size_t>(Hash)];
    return std::any_of(Candidates.begin(), Candidates.end(), [&](std::string_view C) { return SameText(C, Name); });
}

int THTMLParser::EntityAt(int Index) const
{
    if (fLine.At(Index) != '&')
        return -1;
    for (std::size_t E = 0; E < std::size(HtmlEntities); ++E) {
        const std::string_view Entity = HtmlEntities[E];
        bool Same = true;
        for (std::size_t K = 1; K < Entity.size() && Same; ++K)
            Same = fLine.At(Index + static_cast<int>(K)) < 128 &&
                   UpCase(fLine.At(Index + static_cast<int>(K))) ==
                       UpCase(static_cast<char32_t>(static_cast<unsigned char>(Entity[K])));
        if (Same)
            return static_cast<int>(E);
    }
    return -1;
}

// Text runs up to a '<', a control character or a listed entity. "a&lt;b" gives "a" as tkText,
// "&lt;" through rsAmpersand, then "b"; an '&' that starts no listed entity stays in the text. An
// entity in first place leaves the tkText token empty.
void THTMLParser::TextProc()
{
    const char32_t First = fLine.At(Run);
    // These characters stop the loop below at once, so without the handler Run would not move.
    if (First < 32 || First == '<') {
        RunHandler();
        return;
    }
    fTokenID = tkText;
    for (;;) {
        const char32_t C = fLine.At(Run);
        if (C < 32 || C == '<')
            return;
        if (C == '&') {
            const int Entity = EntityAt(Run);
            if (Entity >= 0) {
                fAndCode = Entity;
                fRange = rsAmpersand;
                return;
            }
        }
        ++Run;
    }
}

void THTMLParser::AspProc()
{
    fTokenID = tkASP;
    const char32_t First = fLine.At(Run);
    // The handler turns the end of the line into tkNull; the loop alone would give empty tkASP
    // tokens for ever.
    if (First == 0 || First == '\n' || First == '\r') {
        RunHandler();
        return;
    }
    for (;;) {
        const char32_t C = fLine.At(Run);
        if (C == 0 || C == '\n' || C == '\r')
            return;
        ++Run;
        // Run is already past the '>', so Run - 2 is the character before it. It may lie before
        // this token: in "<%>" the '%' belongs to the opening one. Until the end is found fRange
        // stays rsASP, so the block can span lines.
        if (C == '>' && fLine.At(Run - 2) == '%') {
            fRange = rsText;
            return;
        }
    }
}

void THTMLParser::CommentProc()
{
    fTokenID = tkComment;
    const char32_t First = fLine.At(Run);
    if (First == 0 || First == '\n' || First == '\r') {
        RunHandler();
        return;
    }
    for (;;) {
        const char32_t C = fLine.At(Run);
        if (C == 0 || C == '\n' || C == '\r')
            return;
        ++Run;
        // Both dashes must stand on the same line as the '>', since At looks back within the
        // current line.
        if (C == '>' && fLine.At(Run - 2) == '-' && fLine.At(Run - 3) == '-') {
            fRange = rsText;
            return;
        }
    }
}
