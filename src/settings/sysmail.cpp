/*
 * Sends mail through registered back-ends and holds the attachments a message carries. SendMailURL
 * and SendMailTo turn their input into a SendMail call, which splits the recipients into an
 * internal and an external group and passes each non-empty group to SendThroughSupport, where the
 * first back-end with the needed features is chosen. A std::exception in one group becomes text in
 * the report and does not stop the other group. Attachment lists own their attachments, while the
 * streams inside are shared by reference count. The global manager and URL handler exist between
 * the unit's start and stop.
 */
#include "sysmail.h"

#include "uq7glb.h"

#include "ustrhlp.h"

#include "fileutil.h"
#include "format.h"
#include "streams.h"
#include "strlists.h"
#include "sysutils.h"
#include "ustring.h"

#include <utility>

TMailManager* GlbMailManager = nullptr;
TMailURLHandler* GlbMailURLHandler = nullptr;

// ---------------------------------------------------------------- attachments

TMailAttachement::TMailAttachement() = default;

TMailAttachement::~TMailAttachement()
{
    // Gives back this attachment's reference; the stream lives on while another holder still
    // counts on it.
    SetStream(nullptr);
}

TMailAttachement* TMailAttachement::CreateFrom(const TMailAttachement* ma)
{
    // The smart pointer frees the new attachment if Assign throws; release() then hands ownership
    // to the caller, who must delete it or put it in an owning list.
    auto Result = std::make_unique<TMailAttachement>();
    Result->Assign(ma);
    return Result.release();
}

void TMailAttachement::Assign(const TMailAttachement* Value)
{
    if (!Value)
        return;
    FFileName = Value->FFileName;
    SetStream(Value->FStream);
}

bool TMailAttachement::isValid() const
{
    if (!FFileName.empty() && FileExists(FFileName))
        return true;
    return FStream && FStream->Size() > 0;
}

void TMailAttachement::SetStream(TStream* Value)
{
    if (Value == FStream)
        return;
    // The new stream is made ready before the old one is released, so a copy that throws leaves
    // the attachment with its previous stream.
    TRefCountStream* Next = nullptr;
    if (auto* Shared = dynamic_cast<TRefCountStream*>(Value)) {
        Shared->_AddRef();
        Next = Shared;
    } else if (Value) {
        // The new object is treated as already carrying one reference, which FStream takes over;
        // hence no _AddRef here, and one _Release if the copy fails.
        Next = new TRefCountStream;
        try {
            Next->CopyFrom(*Value, 0);
        } catch (...) {
            Next->_Release();
            throw;
        }
        // Copying leaves the position at the end; going back to 0 lets a reader start with the
        // first byte.
        Next->SetPosition(0);
    }
    if (TRefCountStream* Previous = std::exchange(FStream, Next))
        Previous->_Release();
}

TMailAttachementList::TMailAttachementList() = default;

TMailAttachementList::~TMailAttachementList() = default;

TMailAttachement* TMailAttachementList::Add()
{
    FItems.push_back(std::make_unique<TMailAttachement>());
    return FItems.back().get();
}

TMailAttachement* TMailAttachementList::Add(std::string_view iFileName, char iSep)
{
    if (iFileName.empty())
        return nullptr;
    TMailAttachement* Last = nullptr;
    std::size_t Start = 0;
    // The text after the last separator is added too: "a,b," split at "," gives the names "a", "b"
    // and an empty one.
    for (;;) {
        const std::size_t Sep = iFileName.find(iSep, Start);
        Last = Add();
        Last->SetFileName(iFileName.substr(Start, Sep == std::string_view::npos ? Sep : Sep - Start));
        if (Sep == std::string_view::npos)
            return Last;
        Start = Sep + 1;
    }
}

TMailAttachement* TMailAttachementList::Add(std::string_view iName, std::string_view iContentType, TStream* Value)
{
    TMailAttachement* Item = Add();
    Item->SetName(iName);
    Item->SetStream(Value);
    Item->SetContentType(iContentType);
    return Item;
}

void TMailAttachementList::Assign(const TMailAttachementList& Value)
{
    // Without this test, Clear would destroy the very items that are about to be copied.
    if (&Value == this)
        return;
    Clear();
    for (const auto& Item : Value.FItems)
        FItems.emplace_back(TMailAttachement::CreateFrom(Item.get()));
}

void TMailAttachementList::Clear()
{
    FItems.clear();
}

TMailAttachement* TMailAttachementList::getItem(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError(Format("List index out of bounds (%d)", {Index}));
    return FItems[static_cast<std::size_t>(Index)].get();
}

// ---------------------------------------------------------------- the manager

TMailSupport::~TMailSupport() = default;

TMailManager::TMailManager() = default;

TMailManager::~TMailManager() = default;

void TMailManager::RegisterMailSupport(TMailSupport* iSupport)
{
    FSupports.emplace_back(iSupport);
}

void TMailManager::Clear()
{
    FSupports.clear();
}

TMailSupport* TMailManager::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError(Format("List index out of bounds (%d)", {Index}));
    return FSupports[static_cast<std::size_t>(Index)].get();
}

bool TMailManager::isInternalMailBox(std::string_view iName)
{
    return iName.find('@') == std::string_view::npos;
}

int TMailManager::FindMatchOptions(TMailSupportFeatures iOptions) const
{
    // Registration order is the priority. A back-end may offer more than is asked: {msfDialog,
    // msfSmtp} matches one that also has msfHTML. An empty set matches the first back-end.
    for (std::size_t I = 0; I < FSupports.size(); ++I)
        if (iOptions.SubsetOf(FSupports[I]->Features()))
            return static_cast<int>(I);
    return -1;
}

void TMailManager::CheckMailSupport() const
{
    if (FSupports.empty())
        throw Exception(NoMailSupportMessage);
}

bool TMailManager::SendThroughSupport(std::string_view To, std::string_view CC, std::string_view From,
                                      std::string_view Subject, std::string_view Body, std::string_view References,
                                      std::string& oMsg, TMailSupportFeatures iOptions,
                                      TMailAttachementList* lsFilesAttach)
{
    CheckMailSupport();
    TMailSupportFeatures Need;
    // Need alone decides the choice of back-end, and msfInternal takes precedence over msfDialog.
    // Other options, such as msfHTML, do not influence the choice but still reach the back-end
    // through iOptions.
    if (iOptions.Contains(msfInternal)) {
        Need = {msfInternal};
    } else if (iOptions.Contains(msfDialog)) {
        // Without user contexts or a current user, the dialog case falls back to msfMapi.
        TGlbUserContext* User = GlbUserContexts ? GlbUserContexts->CurrentUser() : nullptr;
        Need = User && User->UseSmtp() ? TMailSupportFeatures{msfDialog, msfSmtp}
                                       : TMailSupportFeatures{msfDialog, msfMapi};
    } else {
        Need = {msfSilent, msfSmtp};
    }
    const int Index = FindMatchOptions(Need);
    if (Index < 0)
        throw Exception(NoMailSupportMessage);
    TMailSupport* Support = FSupports[static_cast<std::size_t>(Index)].get();
    const bool Result = Support->SendMailTo(To, CC, From, Subject, Body, References, oMsg, iOptions, lsFilesAttach);
    // A back-end that fails without a text gets one naming its class, so the report can tell which
    // one failed.
    if (!Result && oMsg.empty())
        oMsg = Format("%s.SendMailTo FAILED", {Support->ClassName()});
    return Result;
}

namespace {

// Splits a ";"-separated list into internal mailboxes and external
// addresses, each side joined by ";" again.
void SplitMailRecipients(std::string_view List, std::string& Internal, std::string& External)
{
    Internal.clear();
    External.clear();
    // A list without ";" is one recipient and goes whole to one side. An empty list counts as
    // internal and leaves both sides empty.
    if (List.find(';') == std::string_view::npos) {
        (TMailManager::isInternalMailBox(List) ? Internal : External) = List;
        return;
    }
    // The order within each side is kept: "bob;x@y;amy" gives "bob;amy" as internal and "x@y" as
    // external.
    TStringList Parts;
    SplitString(List, ';', Parts);
    std::vector<std::string> InternalParts;
    std::vector<std::string> ExternalParts;
    for (int I = 0; I < Parts.Count(); ++I) {
        std::string Part = Parts.Strings(I);
        (TMailManager::isInternalMailBox(Part) ? InternalParts : ExternalParts).push_back(std::move(Part));
    }
    auto Join = [](const std::vector<std::string>& Items, std::string& Into) {
        for (std::size_t I = 0; I < Items.size(); ++I) {
            if (I > 0)
                Into += ';';
            Into += Items[I];
        }
    };
    Join(InternalParts, Internal);
    Join(ExternalParts, External);
}

void AppendRecipients(std::string& Into, const std::string& More)
{
    if (More.empty())
        return;
    if (!Into.empty())
        Into += ';';
    Into += More;
}

} // namespace

bool TMailManager::SendMail(std::string_view strTo, std::string_view strCC, std::string_view strFrom,
                            std::string_view strSubject, std::string_view strBody, std::string_view strReferences,
                            std::string& oMsg, TMailSupportFeatures iOptions, TMailAttachementList* lsFilesAttach)
{
    std::string InternalTo, ExternalTo, InternalCC, ExternalCC;
    SplitMailRecipients(strTo, InternalTo, ExternalTo);
    SplitMailRecipients(strCC, InternalCC, ExternalCC);
    // msfExternal sends everyone through the external route, with the internal names placed last:
    // "bob;x@y" becomes "x@y;bob". Clearing the internal strings keeps those recipients from being
    // sent to twice.
    if (iOptions.Contains(msfExternal)) {
        AppendRecipients(ExternalTo, InternalTo);
        AppendRecipients(ExternalCC, InternalCC);
        InternalTo.clear();
        InternalCC.clear();
    }

    bool Result = true;
    std::string Report;
    // The report reaches the caller on every exit, an escaping exception too.
    struct TReportOut
    {
        std::string& Report;
        std::string& Out;
        // ReportOut is declared after Report, so it is destroyed first, while Report still exists.
        // The move replaces whatever oMsg held before.
        ~TReportOut() { Out = std::move(Report); }
    } ReportOut{Report, oMsg};

    // Runs one send and returns its text for the report. A failure sets the shared Result to
    // false, and a later success does not set it back.
    auto SendPart = [&](std::string_view To, std::string_view CC, std::string_view References,
                        TMailSupportFeatures Options) {
        std::string PartMsg;
        bool PartResult = false;
        try {
            PartResult = SendThroughSupport(To, CC, strFrom, strSubject, strBody, References, PartMsg, Options,
                                            lsFilesAttach);
            if (PartMsg.empty())
                PartMsg = PartResult ? "OK" : "NOK";
        } catch (const std::exception& E) {
            PartResult = false;
            PartMsg = Format("Exception %s", {E.what()});
        }
        if (!PartResult)
            Result = false;
        return PartMsg;
    };

    // A group with nothing but CC recipients is sent as well.
    if (!InternalTo.empty() || !InternalCC.empty()) {
        TMailSupportFeatures Options = iOptions;
        // The two flags are swapped here because SendThroughSupport looks for msfInternal when
        // choosing the back-end; the external branch below does the reverse.
        Options.Exclude(msfExternal).Include(msfInternal);
        const std::string PartMsg = SendPart(InternalTo, InternalCC, strReferences, Options);
        Report += Format("Envoi interne sur %s %s : %s", {InternalTo, InternalCC, PartMsg}) + "\r\n";
    }
    if (!ExternalTo.empty() || !ExternalCC.empty()) {
        TMailSupportFeatures Options = iOptions;
        Options.Exclude(msfInternal).Include(msfExternal);
        const std::string PartMsg = SendPart(ExternalTo, ExternalCC, strReferences, Options);
        Report += Format("Envoi externe sur %s %s : %s", {ExternalTo, ExternalCC, PartMsg}) + "\r\n";
    }
    // With no recipient at all, msfDialog is added whatever the caller asked for, so this send
    // needs a back-end that has a dialog.
    if (InternalTo.empty() && InternalCC.empty() && ExternalTo.empty() && ExternalCC.empty()) {
        TMailSupportFeatures Options = iOptions;
        Options.Exclude(msfInternal).Include(msfExternal).Include(msfDialog);
        const std::string PartMsg = SendPart({}, {}, {}, Options);
        Report += Format("Envoi avec dialogue : %s", {PartMsg}) + "\r\n";
    }
    return Result;
}

bool TMailManager::SendMail(std::string_view strTo, std::string_view strCC, std::string_view strFrom,
                            std::string_view strSubject, std::string_view strBody, std::string& oMsg,
                            TMailSupportFeatures iOptions, TMailAttachementList* lsFilesAttach)
{
    return SendMail(strTo, strCC, strFrom, strSubject, strBody, {}, oMsg, iOptions, lsFilesAttach);
}

bool TMailManager::SendMailTo(std::string_view strBody, std::string_view strSubject, std::string_view strTo,
                              std::string& oMsg, std::string&, bool iShowDialog, TMailAttachementList* lsFilesAttach)
{
    // Empty options do not mean any back-end will do: SendThroughSupport then asks for msfSilent
    // and msfSmtp.
    const TMailSupportFeatures Options = iShowDialog ? TMailSupportFeatures{msfDialog} : TMailSupportFeatures{};
    return SendMail(strTo, {}, {}, strSubject, strBody, oMsg, Options, lsFilesAttach);
}

std::string ExtractMailtoParam(std::string_view key, std::string& query)
{
    // The lowered copy serves the search alone. ASCII lowering keeps lengths, so Pos is valid in
    // query too and the value keeps its case.
    const std::size_t Pos = LowerCase(query).find(key);
    if (Pos == std::string::npos)
        return {};
    const std::size_t ValueStart = Pos + key.size();
    const std::size_t Amp = query.find('&', ValueStart);
    const std::size_t ValueEnd = Amp == std::string::npos ? query.size() : Amp;
    std::string Value = query.substr(ValueStart, ValueEnd - ValueStart);
    // The "&" goes with its pair unless it is the query's last character.
    const bool TakeAmp = Amp != std::string::npos && Amp + 1 < query.size();
    // For "subject=" in "subject=Hi&body=Yo", Pos is 0, the value starts at 8 and the "&" is at
    // 10: 11 characters go, "body=Yo" stays and "Hi" is returned.
    query.erase(Pos, ValueEnd - Pos + (TakeAmp ? 1 : 0));
    const std::size_t First = Value.find_first_not_of('"');
    // An empty value, or one made of quotes alone, comes back empty, although its pair has already
    // left the query.
    if (First == std::string::npos)
        return {};
    const std::size_t Last = Value.find_last_not_of('"');
    return Value.substr(First, Last - First + 1);
}

bool TMailManager::SendMailURL(std::string_view mailtoURL, bool iShowDialog)
{
    CheckMailSupport();
    const std::size_t Question = mailtoURL.find('?');
    // "mailto:bob?subject=Hi" gives the head "mailto:bob" and, after its colon, the recipient
    // "bob". Without a "?" the head is the whole URL. Both are views into mailtoURL, not copies.
    const std::string_view Head = mailtoURL.substr(0, Question);
    std::string Query;
    if (Question != std::string_view::npos)
        Query = mailtoURL.substr(Question + 1);
    const std::size_t Colon = Head.find(':');
    const std::string_view Recipient = Colon == std::string_view::npos ? std::string_view() : Head.substr(Colon + 1);

    const std::string Subject = ExtractMailtoParam("subject=", Query);
    const std::string Body = ExtractMailtoParam("body=", Query);
    TMailAttachementList Attachments;
    // Each call removes the pair it has read, so the next one finds the following attach; the
    // first empty result ends the loop.
    for (;;) {
        const std::string Attach = ExtractMailtoParam("attach=", Query);
        if (Attach.empty())
            break;
        // One attach value can name several files: "a,b" adds two attachments.
        Attachments.Add(Attach, ',');
    }

    // A URL without a recipient gets the dialog even when iShowDialog is false.
    const TMailSupportFeatures Options =
        iShowDialog || Recipient.empty() ? TMailSupportFeatures{msfDialog} : TMailSupportFeatures{};
    std::string Message;
    const bool Result = SendMail(Recipient, {}, {}, Subject, Body, Message, Options, &Attachments);
    // The test is on iShowDialog, not on Options: a dialog forced by a missing recipient reports
    // failure by returning false.
    if (!Result && iShowDialog)
        throw Exception(Message);
    return Result;
}

// ---------------------------------------------------------------- the URL handler

bool TMailURLHandler::isSupportedURL(std::string_view iURL)
{
    const std::string Scheme = UpperCase(URLScheme(iURL));
    return Scheme == "MAIL" || Scheme == "MAILTO";
}

std::intptr_t TMailURLHandler::Execute(std::string_view iURL, TExecURLParams*)
{
    const std::string Scheme = UpperCase(URLScheme(iURL));
    if (Scheme == "MAIL") {
        // The "mailto:" prefix gives SendMailURL the colon after which it looks for the recipient.
        // Its result is dropped: 0 means the scheme was recognised, and a failed send raises
        // because the dialog flag is true.
        if (GlbMailManager)
            GlbMailManager->SendMailURL("mailto:" + URLPath(iURL), true);
        return 0;
    }
    if (Scheme == "MAILTO") {
        if (GlbMailManager)
            GlbMailManager->SendMailURL(iURL, true);
        return 0;
    }
    return -2;
}

// ---------------------------------------------------------------- unit

namespace {

void InitializeSysMail()
{
    GlbMailManager = new TMailManager;
    GlbMailURLHandler = new TMailURLHandler;
}

void FinalizeSysMail()
{
    // The handler goes first, the reverse of creation, so it does not outlive the manager it
    // calls. Deleting the manager also destroys the back-ends it owns.
    delete std::exchange(GlbMailURLHandler, nullptr);
    delete std::exchange(GlbMailManager, nullptr);
}

} // namespace

const TUnit UnitSysMail = {"sysmail", InitializeSysMail, FinalizeSysMail};
