// Loading and saving of the code editor.

#include "ueditor.h"

#include "uedtprn.h"

#include "dialogs.h"

#include "ustrhlp.h"

#include "xmldocstore.h"
#include "xmldocument.h"

#include "storedforms.h"
#include "streams.h"

#include <memory>

bool TCustomEditor::IsFormParser() const
{
    // Judged by the dynamic type of the installed parser, not by the file name; with no parser the
    // cast gives null and the answer is false.
    return dynamic_cast<const TdfmParser*>(fParser.get()) != nullptr;
}

bool TCustomEditor::IsXmlParser() const
{
    return dynamic_cast<const TXMLSyntaxParser*>(fParser.get()) != nullptr;
}

void TCustomEditor::LoadFromFile(std::string_view aFileName, TKnownParser aParser)
{
    // The content first: a file that cannot be read or converted leaves the
    // editor as it was, under its own name.
    auto Parser = aParser != prsUnknown ? CreateParser(aParser) : CreateParserForFile(aFileName);
    TMemoryStream Content;
    Content.LoadFromFile(aFileName);
    TMemoryStream Converted;
    // Tested on the new parser, since fParser still holds the previous one until InstallParser.
    const bool Form = dynamic_cast<const TdfmParser*>(Parser.get()) != nullptr;
    if (Form) {
        // The resource header has to be consumed first, so that the conversion starts at the form
        // data itself.
        ReadResHeader(Content);
        ObjectBinaryToText(Content, Converted);
        // Writing left the position at the end; without the rewind the lines would be read from
        // there and come out empty.
        Converted.SetPosition(0);
    }
    BeforeLoad();
    fFileName = aFileName;
    // The text is replaced next and AfterLoad rescans it.
    InstallParser(std::move(Parser));
    fLines->LoadFromStream(Form ? Converted : Content);
}

void TCustomEditor::LoadFromFile(std::string_view aFileName)
{
    LoadFromFile(aFileName, KnownParserOfFile(aFileName));
}

void TCustomEditor::LoadFromStream(TStream& aStream, TKnownParser prs)
{
    auto Parser = prs != prsUnknown ? CreateParser(prs) : CreateParserForFile("");
    if (dynamic_cast<const TdfmParser*>(Parser.get()) != nullptr) {
        // Converted before anything changes, so that a failure changes nothing.
        TMemoryStream Converted;
        ReadResHeader(aStream);
        ObjectBinaryToText(aStream, Converted);
        Converted.SetPosition(0);
        BeforeLoad();
        InstallParser(std::move(Parser));
        fLines->LoadFromStream(Converted);
        return;
    }
    BeforeLoad();
    InstallParser(std::move(Parser));
    // IsXmlParser looks at fParser, so this test has to follow InstallParser.
    if (!IsXmlParser()) {
        fLines->LoadFromStream(aStream);
        return;
    }
    // The stream need not be at 0 when it is handed in, and parsing moves it, so the fallback
    // needs this position.
    const std::int64_t Start = aStream.Position();
    auto Document = std::make_unique<TxmlDocument>(nullptr);
    std::string Failure;
    try {
        LoadfromStream(*Document, aStream, /*CanLoadSecure=*/true);
    } catch (const Exception& E) {
        // Only the message is kept, so the plain reload and the message box run after the handler
        // has ended.
        Failure = E.Message();
    }
    if (!Failure.empty()) {
        // Shown as it is, from where loading began.
        aStream.SetPosition(Start);
        fLines->LoadFromStream(aStream);
        ShowMessage(Failure);
        return;
    }
    Document->SetFormatOptions(TxmlFormatOptions{xfoCRLF});
    // The lines come from the parsed document written out again, so line breaks and layout can
    // differ from the stream's; LoadFromFile shows XML text as read.
    SetLinesFromText(::SaveToString(*Document));
}

void TCustomEditor::SaveFormStream(TStream& Stream)
{
    TMemoryStream Text;
    fLines->SaveToStream(Text);
    Text.SetPosition(0);
    std::int64_t Fixup = 0;
    // The size of the binary is unknown until the conversion is done, so Fixup carries the place
    // in the header that FixupResourceHeader fills in afterwards.
    WriteResourceHeader(Stream, "", Fixup);
    ObjectTextToBinary(Text, Stream);
    FixupResourceHeader(Stream, Fixup);
}

void TCustomEditor::SaveFormFile(std::string_view FileName)
{
    // Converted in memory first, so that form text that fails to convert leaves an existing file
    // untouched.
    TMemoryStream Binary;
    SaveFormStream(Binary);
    Binary.SaveToFile(FileName);
}

void TCustomEditor::SaveToFile(std::string_view aFileName)
{
    if (IsFormParser())
        SaveFormFile(aFileName);
    else
        fLines->SaveToFile(aFileName);
    // Reached only if saving did not throw; after a failure the text still counts as modified.
    SetModified(false);
}

void TCustomEditor::SaveToStream(TStream& s)
{
    if (IsFormParser()) {
        SaveFormStream(s);
    } else if (IsXmlParser()) {
        auto Document = std::make_unique<TxmlDocument>(nullptr);
        // The text is parsed before anything is written to s, and the output is the document's,
        // not the lines as typed; SaveToFile writes the lines themselves.
        LoadfromString(*Document, Text());
        ::SaveToStream(*Document, s, nullptr);
    } else {
        fLines->SaveToStream(s);
    }
    SetModified(false);
}

// Takes CRLF, a lone CR or a lone LF as one break: "a\r\nb\n\nc" gives "a", "b", "" and "c". A
// break at the very end adds no empty line, and empty text leaves no lines.
void TCustomEditor::SetLinesFromText(std::string_view Text)
{
    fLines->BeginUpdate();
    try {
        fLines->Clear();
        std::size_t P = 0;
        while (P < Text.size()) {
            const std::size_t Start = P;
            while (P < Text.size() && Text[P] != '\r' && Text[P] != '\n')
                ++P;
            fLines->Add(Text.substr(Start, P - Start));
            if (P < Text.size() && Text[P] == '\r') {
                ++P;
                if (P < Text.size() && Text[P] == '\n')
                    ++P;
            } else if (P < Text.size()) {
                ++P;
            }
        }
    } catch (...) {
        // BeginUpdate must be balanced on this path too, or the lines would stay in their updating
        // state.
        fLines->EndUpdate();
        throw;
    }
    fLines->EndUpdate();
}

int TCustomEditor::AddText(std::string_view iText, const TedtDecoration& iDecoration)
{
    TStringList Parts;
    // Splitting "a\r\nb" at CR leaves "a" and "\nb"; the erase below removes the leftover LF.
    SplitString(iText, U'\r', Parts);
    int First = -1;
    for (int I = 0; I < Parts.Count(); ++I) {
        std::string Part = Parts.Strings(I);
        std::erase_if(Part, [](char C) { return C == '\r' || C == '\n'; });
        const int Index = fLines->Add(Part);
        if (First < 0)
            First = Index;
        // Add returns an index from 0 while getLineAttribute counts lines from 1, hence Index + 1.
        if (!iDecoration.IsDefault())
            getLineAttribute(Index + 1)->SetDecoration(iDecoration);
    }
    // The index of the first line added, or -1 if the split gave no parts.
    return First;
}

int TCustomEditor::AddText(std::string_view iText)
{
    TedtDecoration Plain;
    Plain.Initialize();
    return AddText(iText, Plain);
}

void TCustomEditor::Print(std::string_view iTitle)
{
    const auto Preview = std::make_unique<TDlgEditorPrint>(this, iTitle, Lines());
    // Blocks until the dialog closes, so Preview can be freed on return.
    Preview->ShowModal();
}
