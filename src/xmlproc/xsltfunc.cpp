// The XSLT function library, decimal formats and format-number.

#include "xslt.h"
#include "utranslate.h"

#include "xsltext.h"

#include "xmldocstore.h"
#include "xmlescape.h"

#include "fmtsettings.h"
#include "format.h"
#include "sysutils.h"
#include "ustring.h"

#include <cmath>

namespace {

// Being noreturn, it can stand as the last branch of a check, as in generate-id, with the code
// after it relying on the check.
[[noreturn]] void Invalid(std::string_view Message)
{
    throw Exception(Message);
}

// The platform's picture formatting refuses longer pictures.
constexpr std::size_t MaxPictureLength = 224;

// Writes dd by the pattern, D and G being its decimal and grouping separators. The number is
// rounded first, FormatFloat then applies the picture, and last the fraction digits are cut or
// padded to what the chosen section asks for.
std::string FormatPattern(double dd, std::string_view Pattern, char32_t D, char32_t G)
{
    // Worked on as code points, so that a separator outside ASCII is one character and the limit
    // counts characters: 224 pass, 225 throw. DefaultConvert and Convert turn that exception into
    // their NaN text.
    std::u32string P = Utf8ToUtf32(Pattern);
    if (P.size() > MaxPictureLength)
        throw EConvertError(TranslateString("Chaîne de format trop longue."));
    // Decimals asked for: every "#" and "0" after the first separator.
    int K = 0;
    // "#,##0.00" gives 2; a pattern without the separator gives 0, which rounds to a whole number.
    if (std::size_t First = P.find(D); First != std::u32string::npos)
        for (std::size_t I = First + 1; I < P.size(); ++I)
            if (P[I] == U'#' || P[I] == U'0')
                ++K;
    double Scale = std::pow(10.0, K);
    double Scaled = dd * Scale;
    // Rounds halves away from zero, whatever the sign, by working on the absolute value: without
    // decimals 2.5 gives 3 and -2.5 gives -3. With two decimals 1.234 becomes 123.4, then 123,
    // then 1.23.
    double Rounded = std::trunc(std::fabs(Scaled) + 0.5) * (Scaled < 0 ? -1 : 1) / Scale;

    std::u32string Picture;
    // FormatFloat's picture always spells its separators "." and ",", while the settings below say
    // what is written for them. With D "," and G ".", the pattern "#.##0,00" becomes "#,##0.00". D
    // is tested first, so it wins if both are the same character.
    for (char32_t C : P)
        Picture += C == D ? U'.' : C == G ? U',' : C;
    TFormatSettings Settings = XPathFormatSettings();
    Settings.DecimalSeparator = D;
    Settings.ThousandSeparator = G;
    std::u32string Text = Utf8ToUtf32(FormatFloat(Utf32ToUtf8(Picture), Rounded, Settings));

    // The fraction digits of the section used, cut or padded.
    std::vector<std::u32string> Sections;
    std::size_t Start = 0;
    // At most two cuts, so at most three sections; a further semicolon stays inside the third.
    // They are cut from P, not from Picture, because the search below looks for D.
    for (int S = 0; S < 2; ++S) {
        std::size_t Semi = P.find(U';', Start);
        if (Semi == std::u32string::npos)
            break;
        Sections.push_back(P.substr(Start, Semi - Start));
        Start = Semi + 1;
    }
    Sections.push_back(P.substr(Start));
    // The first section serves unless a negative number has a second one or a zero has a third.
    // The rounded value decides: -0.2 under "0;(0);zero" rounds to zero and takes the third
    // section.
    std::u32string Section = Sections[0];
    if (Rounded < 0 && Sections.size() > 1)
        Section = Sections[1];
    else if (Rounded == 0 && Sections.size() > 2)
        Section = Sections[2];
    // Z is the least number of fraction digits, M the greatest: "0.0##" gives 1 and 3. Both stay 0
    // for a section without the separator.
    std::size_t Z = 0, M = 0;
    if (std::size_t First = Section.find(D); First != std::u32string::npos)
        for (std::size_t I = First + 1; I < Section.size(); ++I) {
            if (Section[I] == U'0')
                ++Z;
            if (Section[I] == U'#' || Section[I] == U'0')
                ++M;
        }
    // Splits the text after its first separator into digits and the rest, so that the digits can
    // change while a suffix stays: "(1.50)" gives "(1.", "50" and ")". Without a separator Head is
    // the whole text and the other two are empty.
    std::size_t Split = Text.find(D);
    std::u32string Head = Split == std::u32string::npos ? Text : Text.substr(0, Split + 1);
    std::u32string Digits, Others;
    if (Split != std::u32string::npos)
        for (std::size_t I = Split + 1; I < Text.size(); ++I)
            (Text[I] >= U'0' && Text[I] <= U'9' ? Digits : Others) += Text[I];
    // Surplus digits are dropped here without rounding again; the number was rounded before it was
    // formatted.
    if (M < Digits.size()) {
        Digits.resize(M);
        Text = Head + Digits + Others;
    }
    else if (Digits.size() < Z) {
        // The text may have lost its separator along with the fraction, so it is put back before
        // the zeros: "5" under "0.00" becomes "5." and then "5.00".
        if (Digits.empty() && Split == std::u32string::npos)
            Head += D;
        Digits.append(Z - Digits.size(), U'0');
        Text = Head + Digits + Others;
    }
    return Utf32ToUtf8(Text);
}

constexpr std::string_view ExsltCommonURI = "http://exslt.org/common";

// Whether Ident names EXSLT's node-set: "exsl:node-set" as written, or the
// local name node-set under any prefix bound to the EXSLT common namespace
// where the expression stands (its template, else the top-level declaration
// being computed, else the stylesheet).
bool IsExsltNodeSet(const TxslTransformer& xslt, std::string_view Ident)
{
    // A name without a prefix is refused here; CallXslFunction tests the plain "node-set" itself.
    // The local name is compared without regard to case.
    const std::size_t Colon = Ident.find(':');
    if (Colon == std::string_view::npos || !SameText(Ident.substr(Colon + 1), "node-set"))
        return false;
    const std::string_view Prefix = Ident.substr(0, Colon);
    if (SameText(Prefix, "exsl"))
        return true;
    // Prefixes other than "exsl" need a declaration in scope, with the URI matching exactly.
    // Without a scope the answer is no.
    const TxmlItem* Scope = xslt.ExpressionScope();
    return Scope && Scope->FindNameSpaceURI(Prefix, true) == ExsltCommonURI;
}

} // namespace

// ---------------------------------------------------------------- decimal formats

char32_t TxslDecimalFormat::CharOf(std::string_view Attribute, char32_t Default) const
{
    // A missing attribute and an empty one both give the default. Of a longer value only the first
    // code point counts, read whole even when it takes several bytes of UTF-8.
    std::string Value = GetAttribute(Attribute, "");
    if (Value.empty())
        return Default;
    std::size_t Pos = 0;
    return NextCodePoint(Value, Pos);
}

std::string TxslDecimalFormat::NaN() const
{
    std::string Value = GetAttribute("NaN", "");
    return Value.empty() ? DefaultNaN() : Value;
}

std::string TxslDecimalFormat::infinity() const
{
    std::string Value = GetAttribute("infinity", "");
    return Value.empty() ? DefaultInfinity() : Value;
}

// Serves format-number when no decimal format was found. A failure of the formatting, an overlong
// pattern for instance, becomes the NaN text and does not stop the transformation.
std::string TxslDecimalFormat::DefaultConvert(double dd, std::string_view ff)
{
    try {
        return FormatPattern(dd, ff, U'.', U',');
    }
    catch (const std::exception&) {
        return DefaultNaN();
    }
}

std::string TxslDecimalFormat::Convert(double dd, std::string_view ff) const
{
    try {
        std::string Result = FormatPattern(dd, ff, decimalSeparator(), groupingSeparator());
        char32_t Minus = minusSign();
        // Only the first hyphen is replaced. The byte search is sound in UTF-8, where "-" is never
        // part of a longer character, and the replacement may be longer: U+2212 puts three bytes
        // in place of one.
        if (Minus != U'-')
            if (std::size_t At = Result.find('-'); At != std::string::npos)
                Result.replace(At, 1, CodePointToUtf8(Minus));
        return Result;
    }
    catch (const std::exception&) {
        // This format's own NaN text, unlike DefaultConvert, which knows only the default one.
        return NaN();
    }
}

// ---------------------------------------------------------------- documents

TxmlDocument* TxslTransformer::LoadDocument(std::string_view Name)
{
    // Only the local file the stylesheet's rules name: never a fetch.
    std::string File = TranslateURI(ReferrerOf(*this), Name);
    // Keyed by the translated file rather than by Name, so two spellings leading to the same file
    // share one document, and repeated calls give the same nodes.
    if (auto It = FDocumentsByName.find(File); It != FDocumentsByName.end())
        return It->second;
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    TxmlDocument* Loaded = Doc.get();
    // The list takes ownership before the load; Loaded stays valid, since moving the pointer does
    // not move the document. The name is entered only after the load, so one that throws is not
    // remembered and a later call tries again.
    fDocuments.push_back(std::move(Doc));
    LoadfromFile(*Loaded, File, true);
    FDocumentsByName.emplace(File, Loaded);
    return Loaded;
}

// ---------------------------------------------------------------- the library

bool TxslTransformer::CallXslFunction(TObject* Sender, const std::string& Ident, int iArgCount,
                                      std::vector<Variant>& iArgs, Variant& Value)
{
    // The index is not checked here, so each branch has to test iArgCount before it reads an
    // argument.
    auto Arg = [&](int I) -> const Variant& { return iArgs[static_cast<std::size_t>(I)]; };
    // Function names are matched without regard to case. A branch that handles the name sets Value
    // and returns true; bad arguments throw.
    auto Is = [&](std::string_view Name) { return SameText(Ident, Name); };

    if (Is("current")) {
        VarFromNodeSet(Value)->AddNode(CurrentNode());
        return true;
    }
    if (Is("document") || Is("document-from-string")) {
        bool FromString = Is("document-from-string");
        TxmlNodeSet* Set = VarFromNodeSet(Value);
        // Adds one document to the result. An empty text stands for the transformer itself, for
        // both functions. Names go through LoadDocument and its cache, while a string is parsed
        // anew at each call, so equal strings give distinct documents.
        auto Add = [&](std::string Text) {
            if (Text.empty()) {
                Set->AddNode(this);
                return;
            }
            if (!FromString) {
                Set->AddNode(LoadDocument(Text));
                return;
            }
            TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
            TxmlDocument* Parsed = Doc.get();
            fDocuments.push_back(std::move(Doc));
            LoadfromString(*Parsed, Text);
            Set->AddNode(Parsed);
        };
        // All arguments feed the same set, and without arguments it stays empty. For
        // document-from-string a node set is taken as a single string, not node by node.
        for (int I = 0; I < iArgCount; ++I) {
            // A node set names a document by each of its nodes.
            if (const TxmlNodeSet* Names = VarAsNodeSet(Arg(I)); Names && !FromString)
                for (int N = 0; N < Names->Count(); ++N)
                    Add(Names->ItemString(N));
            else
                Add(XPathString(Arg(I)));
        }
        return true;
    }
    if (Is("element-available")) {
        if (iArgCount != 1)
            Invalid("element-available() Invalid argument");
        // A name counts as available when it maps to a class other than the plain TxmlItem.
        Value = Variant(GetItemClass(XPathString(Arg(0))) != &TxmlItem::ClassInfo);
        return true;
    }
    if (Is("function-available")) {
        if (iArgCount != 1)
            Invalid("function-available() Invalid argument");
        // Names answered by the branches of this method. A new branch needs its name here too, or
        // function-available will not report it unless an extension does.
        static constexpr std::string_view Own[] = {
            "current",      "document", "document-from-string", "element-available", "function-available",
            "generate-id",  "key",      "system-property",      "format-number",     "unparsed-entity-uri",
            "exsl:node-set"};
        std::string Name = XPathString(Arg(0));
        bool Found = false;
        for (std::string_view N : Own)
            Found = Found || SameText(N, Name);
        Value = Variant(Found || IsExsltNodeSet(*this, Name) || (XslExtensions && XslExtensions->Supports(this, Name)));
        return true;
    }
    if (Is("generate-id")) {
        // A null node gives an empty string, which is what an empty node set leads to. Of several
        // nodes the first in the set is used.
        IxNode* Node = nullptr;
        if (iArgCount == 0)
            Node = CurrentNode();
        else if (iArgCount == 1 && VarIsNodeSet(Arg(0))) {
            TxmlNodeSet* Set = VarAsNodeSet(Arg(0));
            Node = Set->isEmpty() ? nullptr : Set->getItem(0);
        }
        else
            Invalid("generate-id() Invalid argument");
        Value = Variant(Node ? GenerateId(Node) : std::string());
        return true;
    }
    if (Is("key")) {
        if (iArgCount != 2)
            Invalid("key(key-name,key-value) Invalid parameters");
        std::string Name = XPathString(Arg(0));
        TxslKey* Key = FindKey(Name);
        if (!Key)
            throw Exception(Format("key %s not found", {Name}));
        // The document of the expression's context node.
        IxNode* Context = Sender && Sender->InheritsFrom(&TxmlPredictat::ClassInfo)
                              ? static_cast<const TxmlPredictat*>(Sender)->Root()
                              : nullptr;
        // This node decides which document is searched: Key->Evaluate climbs from it to the top of
        // its tree and uses the index kept for that root.
        if (!Context)
            Context = CurrentNode();
        // The type of the second argument picks the look-up. With a node set each node's text is a
        // value, so nodes reading "a" and "b" find what is indexed under either; anything else is
        // one string.
        if (TxmlNodeSet* Set = VarAsNodeSet(Arg(1)))
            Value = Key->Evaluate(*this, Context, *Set);
        else
            Value = Key->Evaluate(*this, Context, XPathString(Arg(1)));
        return true;
    }
    if (Is("system-property")) {
        if (iArgCount != 1)
            Invalid("vendor-property() Invalid argument");
        std::string Name = XPathString(Arg(0));
        // Property names, unlike function names, are compared exactly, and an unknown one gives an
        // empty string rather than an error.
        if (Name == "version" || Name == "xsl:version")
            Value = Variant(Version());
        else if (Name == "vendor")
            Value = Variant(fVendor);
        else if (Name == "vendor-url")
            Value = Variant(fVendorURL);
        else
            Value = Variant("");
        return true;
    }
    if (Is("unparsed-entity-uri")) {
        if (iArgCount != 1)
            Invalid("unparsed-entity-uri() Invalid argument");
        Value = Variant("");
        return true;
    }
    if (Is("format-number")) {
        std::string FormatName = iArgCount == 3 ? XPathString(Arg(2)) : std::string();
        // Null is an error only when a name was given. Without one it means that the default
        // separators and texts apply.
        TxslDecimalFormat* DecimalFormat = FindDecimalFormat(FormatName);
        if (!FormatName.empty() && !DecimalFormat)
            throw Exception(Format("decimalformat %s not found", {FormatName}));
        if (iArgCount > 3 || iArgCount < 2)
            Invalid("format-number(number,format,format-name) Invalid parameters");
        if (XPathIsNumeric(Arg(0))) {
            double Number = XPathNumber(Arg(0));
            std::string Pattern = XPathString(Arg(1));
            std::string Result = DecimalFormat ? DecimalFormat->Convert(Number, Pattern)
                                               : TxslDecimalFormat::DefaultConvert(Number, Pattern);
            // As long as its pattern, and a few hundred digits.
            CheckText(Result.size());
            Value = Variant(std::move(Result));
            return true;
        }
        // A value that is not numeric never meets the pattern: it comes back as the infinity text
        // if it equals that, and otherwise as the NaN text.
        std::string Text = XPathString(Arg(0));
        std::string Infinity = DecimalFormat ? DecimalFormat->infinity() : TxslDecimalFormat::DefaultInfinity();
        std::string NaN = DecimalFormat ? DecimalFormat->NaN() : TxslDecimalFormat::DefaultNaN();
        Value = Variant(Text == Infinity ? Infinity : NaN);
        return true;
    }
    if (Is("node-set") || IsExsltNodeSet(*this, Ident)) {
        if (iArgCount != 1)
            Invalid("exsl:node-set(fragment) Invalid argument");
        // A node set (a fragment among them) as it stands, not a copy.
        if (VarIsNodeSet(Arg(0))) {
            Value = Arg(0);
            return true;
        }
        // Another value: a text node of its text, in a fragment of its own
        // that lives as long as the run.
        std::string Text = XPathString(Arg(0));
        TxmlNodeSet* Result = VarFromNodeSet(Value);
        // An empty text gives an empty node set, with no fragment made and nothing charged.
        if (Text.empty())
            return true;
        ChargeResult(TReplyBudget::TextBytes(Text.size()));
        TxmlPtr<TxmlDocument> Fragment(new TxmlFragment(nullptr));
        auto* Made = static_cast<TxmlFragment*>(Fragment.get());
        // Handed to the run's list before it is filled; Made still points to the same fragment
        // afterwards.
        fDocuments.push_back(std::move(Fragment));
        // Escaped first, so that a "<" or "&" in the value stays text when the fragment takes it
        // in.
        Made->SetText(XmlEncodeText(Text));
        if (Made->GetNodeCount() > 0)
            Result->AddNode(Made->getxNodeItem(Made->GetNodeCount() - 1));
        return true;
    }
    // Names not handled above go to the extensions; false, also when there are none, tells the
    // caller that nobody knew the function.
    return XslExtensions && XslExtensions->OnFunction(this, Ident, iArgCount, iArgs, Value);
}
