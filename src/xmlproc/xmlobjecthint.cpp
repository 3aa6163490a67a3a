// Hints and script access of model objects (declared in xmlobject.h).

#include "xmlobject.h"

#include "xmlschemas.h"
#include "xslt.h"

#include "scrdocumentation.h"

#include "uq7cst.h"
#include "ustrhlp.h"
#include "xmldocstore.h"
#include "xmldocument.h"
#include "xmlitem.h"

#include "encoding.h"
#include "fileutil.h"
#include "streams.h"
#include "ustring.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

// These names must stay in step with the comparisons in ScriptProperty: a name listed here but not
// handled there would be reported as present and still read as an empty Variant. The comparison is
// exact, so "NAME" is found and "Name" is not.
constexpr std::array<std::string_view, 6> ScriptPropertyNames = {"NAME",   "FULLNAME", "DESCRIPTION", "DOCUMENTATION",
                                                                 "AUTHOR", "DATEMODIFICATION"};

bool IsScriptProperty(std::string_view iPropName)
{
    return std::find(ScriptPropertyNames.begin(), ScriptPropertyNames.end(), iPropName) != ScriptPropertyNames.end();
}

Variant ScriptProperty(const TxmlObject& Object, std::string_view iPropName)
{
    if (iPropName == "NAME")
        return Object.Name();
    if (iPropName == "FULLNAME")
        return Object.FullName();
    if (iPropName == "DESCRIPTION")
        return Object.Description();
    if (iPropName == "DOCUMENTATION")
        return Object.Documentation();
    if (iPropName == "AUTHOR")
        return Object.Author();
    if (iPropName == "DATEMODIFICATION")
        return Variant::FromDate(Object.DateModifAsDateTime());
    // An unknown name gives an empty Variant rather than an error; IsScriptProperty tells it apart
    // from a known one.
    return Variant();
}

// The file as text: its byte-order mark chooses the encoding, else the
// 8-bit code page, as text files of the program are read.
std::string ReadTextFile(const std::string& FileName)
{
    // Others may read the file meanwhile but not write it, so a stylesheet cannot change halfway
    // through the read.
    TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
    return ReadStringFromStream(Stream, -1);
}

} // namespace

// ---------------------------------------------------------------- script access

TxmlObjectMetaInfoClass TxmlObject::MetaInfoClass() const
{
    return &TxmlObjectMetaInfo::MetaClass;
}

// The meta object is made on first use through the class record and kept in fMetaInfo, which owns
// it. Callers get a plain pointer to the same object each time and must not delete it.
TxmlObjectMetaInfo* TxmlObject::MetaInstance()
{
    if (!fMetaInfo)
        fMetaInfo.reset(MetaInfoClass()->Create(this));
    return fMetaInfo.get();
}

IscrCompile* TxmlObject::IntfMetaCompile()
{
    return MetaInstance();
}

IscrExecute* TxmlObject::IntfMetaExecute()
{
    return MetaInstance();
}

void TxmlObject::scrEnumMembers(TObject*, const TscrEnumMembersCallBack&) {}

bool TxmlObject::scrHasProperty(TObject*, std::string_view iPropName)
{
    return IsScriptProperty(iPropName);
}

std::string TxmlObject::scrHasMethod(TObject*, std::string_view)
{
    return {};
}

TIntfPtr<IscrCompile> TxmlObject::scrHasInterface(TObject*, std::string_view, bool)
{
    return nullptr;
}

// Scripts can only read the properties; an assignment is dropped without an error.
void TxmlObject::scrSetProperty(TObject*, std::string_view, const Variant&) {}

Variant TxmlObject::scrGetProperty(TObject*, std::string_view iPropName)
{
    return ScriptProperty(*this, iPropName);
}

Variant TxmlObject::scrExecMethod(TObject*, std::string_view, std::span<const Variant>)
{
    return Variant();
}

constinit const TxmlObjectMetaInfoClassInfo TxmlObjectMetaInfo::MetaClass = {
    "TxmlObjectMetaInfo", [](TxmlObject* iOwner) -> TxmlObjectMetaInfo* { return new TxmlObjectMetaInfo(iOwner); }};

// The members come from the script documentation, not from ScriptPropertyNames. Without that list
// nothing is enumerated, although scrHasProperty still answers for the same names.
void TxmlObjectMetaInfo::scrEnumMembers(TObject* obj, const TscrEnumMembersCallBack& iCallBack)
{
    if (glbScriptDocumentationList)
        glbScriptDocumentationList->enumMembers("TMetaInfo", obj, iCallBack);
}

bool TxmlObjectMetaInfo::scrHasProperty(TObject*, std::string_view iPropName)
{
    return IsScriptProperty(iPropName);
}

std::string TxmlObjectMetaInfo::scrHasMethod(TObject*, std::string_view)
{
    return {};
}

TIntfPtr<IscrCompile> TxmlObjectMetaInfo::scrHasInterface(TObject*, std::string_view, bool)
{
    return nullptr;
}

void TxmlObjectMetaInfo::scrSetProperty(TObject*, std::string_view, const Variant&) {}

Variant TxmlObjectMetaInfo::scrGetProperty(TObject*, std::string_view iPropName)
{
    // The value is read from the owner at each call and not copied here, so a renamed object shows
    // its new name at once.
    return ScriptProperty(*fOwner, iPropName);
}

Variant TxmlObjectMetaInfo::scrExecMethod(TObject*, std::string_view, std::span<const Variant>)
{
    return Variant();
}

// ---------------------------------------------------------------- hints

std::string TxmlObject::GetHintStyleSheet()
{
    const std::string Folder = GetXslPath();
    // The folder must end with its separator, as the file name is appended directly. With
    // getXSLName() giving "table", "hint_table.xsl" is looked for first; the default is then
    // opened without a check, so it has to exist.
    const std::string Own = Folder + "hint_" + getXSLName() + ".xsl";
    return ReadTextFile(FileExists(Own) ? Own : Folder + "hint_default.xsl");
}

// The hint stylesheets address these attribute and child names, so renaming one here means
// changing the stylesheets too. The description is kept as RTF and is reduced to plain text before
// it goes into the item.
void TxmlObject::FillHintXML(TxmlItem* Item)
{
    Item->AddAttribute("name", Name());
    Item->AddAttribute("date", DateModif());
    Item->AddAttribute("author", Author());
    (new TxmlItem(Item, "title"))->SetText(DisplayName());
    (new TxmlItem(Item, "description"))->SetText(ExtractRtfText(Trim(Description())));
}

// iStyleSheet is the text of a stylesheet, not a file name; an empty one selects the class's own
// through GetHintStyleSheet. The object is first turned into a small XML document, which the
// stylesheet then transforms into the returned text.
std::string TxmlObject::Hint(std::string_view iStyleSheet)
{
    TxmlPtr<TxmlDocument> Source(new TxmlDocument(nullptr));
    Source->SetisChunk(true);
    FillHintXML(new TxmlItem(Source.get(), "hint"));

    TxmlPtr<TxslTransformer> Xslt(new TxslTransformer(nullptr));
    // Relative references of the stylesheet resolve from the "xsl" folder.
    Xslt->SetFileName(GetXslPath() + "template.xsl");
    LoadfromString(*Xslt, iStyleSheet.empty() ? GetHintStyleSheet() : std::string(iStyleSheet));

    // The output method is known only once the stylesheet is loaded. Text output has no tree, so
    // it goes through a byte stream; other output is built as a document and then serialised.
    if (Xslt->Method() == xMethodText) {
        TMemoryStream Stream;
        Xslt->Transform(Source.get(), Stream);
        // Writing leaves the position at the end, where the read would find nothing.
        Stream.SetPosition(0);
        // The 8-bit code page is what an unmarked stream is read in anyway;
        // any other encoding the producer used is given, as it writes no mark.
        const TEncoding* Used = &Xslt->TextEncoding();
        // The encodings are compared by address, which relies on Default() returning one shared
        // object.
        return ReadStringFromStream(Stream, -1, Used == &TEncoding::Default() ? nullptr : Used);
    }
    TxmlPtr<TxmlDocument> Target(new TxmlDocument(nullptr));
    Xslt->Transform(Source.get(), Target.get());
    return SaveToString(*Target);
}

void TxmlObject::AnnotateSchema(TXMLAnnotateItem* Annotation)
{
    const std::string Text = Trim(DocumentationAsText());
    // Documentation that is blank after trimming adds no item, so the schema gets no empty
    // documentation element.
    if (Text.empty())
        return;
    Annotation->AddDocumentation("fr", "doc", Text);
}
