#pragma once

// Mail through pluggable back-ends. A back-end declares what it offers
// (dialog or silent sending, SMTP, messaging API, internal mailbox, ...)
// and sends one message; the manager splits the recipients into internal
// mailboxes and external addresses and picks for each part the first
// back-end that covers the need. This program registers no back-end: every
// send ends with "Aucun support de messagerie compatible n'est installé".

#include "uq7url.h"

#include "object.h"
#include "sets.h"
#include "units.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TRefCountStream;
class TStream;

enum TMailSupportFeature : std::uint8_t {
    msfDialog, msfSilent, msfSmtp, msfMapi, msfMapiExt, msfHTML, msfInternal, msfExternal, msfCalendar
};
// One bit per ordinal in a 16-bit word.
using TMailSupportFeatures = TSet<TMailSupportFeature, 16>;

inline constexpr std::string_view NoMailSupportMessage = "Aucun support de messagerie compatible n'est installé";

// One attachment: a file by name, or a stream shared by reference count.
class TMailAttachement : public TObject
{
public:
    TMailAttachement();
    ~TMailAttachement() override;
    TMailAttachement(const TMailAttachement&) = delete;
    TMailAttachement& operator=(const TMailAttachement&) = delete;

    // A new attachment with Assign(ma).
    static TMailAttachement* CreateFrom(const TMailAttachement* ma);
    // Copies FileName and shares Stream; Name and ContentType stay. Nothing
    // without Value.
    void Assign(const TMailAttachement* Value);
    // True when FileName names an existing file, else when the stream is not
    // empty.
    bool isValid() const;

    const std::string& Name() const { return FName; }
    void SetName(std::string_view Value) { FName = Value; }
    const std::string& FileName() const { return FFileName; }
    void SetFileName(std::string_view Value) { FFileName = Value; }
    const std::string& ContentType() const { return FContentType; }
    void SetContentType(std::string_view Value) { FContentType = Value; }
    TRefCountStream* Stream() const { return FStream; }
    // Releases the previous stream. A TRefCountStream is shared (one more
    // reference); any other stream is copied whole into a new one; nullptr
    // leaves none.
    void SetStream(TStream* Value);

private:
    std::string FName;
    std::string FFileName;
    std::string FContentType;
    TRefCountStream* FStream = nullptr;  // one counted reference
};

// Owns its attachments.
class TMailAttachementList : public TObject
{
public:
    TMailAttachementList();
    ~TMailAttachementList() override;
    TMailAttachementList(const TMailAttachementList&) = delete;
    TMailAttachementList& operator=(const TMailAttachementList&) = delete;

    TMailAttachement* Add();
    // One attachment per part of iFileName between iSep characters (empty
    // parts give empty file names); the last one added, nullptr for an
    // empty iFileName.
    TMailAttachement* Add(std::string_view iFileName, char iSep);
    TMailAttachement* Add(std::string_view iName, std::string_view iContentType, TStream* Value);
    // Clears, then appends a copy (CreateFrom) of each item of Value.
    void Assign(const TMailAttachementList& Value);
    void Clear();
    int Count() const { return static_cast<int>(FItems.size()); }
    // Raises EListError outside the list.
    TMailAttachement* getItem(int Index) const;

private:
    std::vector<std::unique_ptr<TMailAttachement>> FItems;
};

// A mail back-end: outside this program, registered by whoever embeds it.
class TMailSupport : public TObject
{
public:
    TMailSupport() = default;
    ~TMailSupport() override;
    TMailSupport(const TMailSupport&) = delete;
    TMailSupport& operator=(const TMailSupport&) = delete;

    virtual TMailSupportFeatures Features() = 0;
    // Recipients are ";"-separated; oMsg receives a result text. The header
    // lines are the back-end's business: values come as the caller gave them.
    virtual bool SendMailTo(std::string_view To, std::string_view CC, std::string_view From,
                            std::string_view Subject, std::string_view Body, std::string_view References,
                            std::string& oMsg, TMailSupportFeatures iOptions,
                            TMailAttachementList* lsFilesAttach) = 0;
};

// Owns its back-ends, in registration order.
class TMailManager : public TObject
{
public:
    TMailManager();
    ~TMailManager() override;
    TMailManager(const TMailManager&) = delete;
    TMailManager& operator=(const TMailManager&) = delete;

    // Appends and takes ownership.
    void RegisterMailSupport(TMailSupport* iSupport);
    void Clear();
    int Count() const { return static_cast<int>(FSupports.size()); }
    TMailSupport* Items(int Index) const;

    // True when iName holds no "@" (an empty name too).
    static bool isInternalMailBox(std::string_view iName);
    // The first back-end offering every feature of iOptions; -1 when none.
    int FindMatchOptions(TMailSupportFeatures iOptions) const;

    // Sends the internal and the external recipients through their
    // back-ends; oMsg gets one report line per part, each ended by CR LF,
    // even when an exception escapes. False when a part failed.
    bool SendMail(std::string_view strTo, std::string_view strCC, std::string_view strFrom,
                  std::string_view strSubject, std::string_view strBody, std::string_view strReferences,
                  std::string& oMsg, TMailSupportFeatures iOptions, TMailAttachementList* lsFilesAttach);
    bool SendMail(std::string_view strTo, std::string_view strCC, std::string_view strFrom,
                  std::string_view strSubject, std::string_view strBody, std::string& oMsg,
                  TMailSupportFeatures iOptions, TMailAttachementList* lsFilesAttach);
    // oDebugMsg is left as it is.
    bool SendMailTo(std::string_view strBody, std::string_view strSubject, std::string_view strTo,
                    std::string& oMsg, std::string& oDebugMsg, bool iShowDialog,
                    TMailAttachementList* lsFilesAttach);
    // Sends a "mailto:" URL: subject, body and repeated attach values of its
    // query, taken as they are (no percent-decoding). Raises when no
    // back-end exists, and with the report when a dialog send fails.
    bool SendMailURL(std::string_view mailtoURL, bool iShowDialog);

private:
    bool SendThroughSupport(std::string_view To, std::string_view CC, std::string_view From,
                            std::string_view Subject, std::string_view Body, std::string_view References,
                            std::string& oMsg, TMailSupportFeatures iOptions, TMailAttachementList* lsFilesAttach);
    void CheckMailSupport() const;

    std::vector<std::unique_ptr<TMailSupport>> FSupports;
};

// Serves "mail" and "mailto" URLs through GlbMailManager.
class TMailURLHandler : public TURLHandler
{
public:
    bool isSupportedURL(std::string_view iURL) override;
    // 0, or -2 for another scheme.
    std::intptr_t Execute(std::string_view iURL, TExecURLParams* iParams) override;
};

// The value of key (written in lower case) found anywhere in the ASCII
// lower-cased query, up to the next "&", without surrounding double quotes;
// the key=value part (and its "&") leaves the query. Empty when absent.
std::string ExtractMailtoParam(std::string_view key, std::string& query);

extern TMailManager* GlbMailManager;
extern TMailURLHandler* GlbMailURLHandler;

// Starts after uq7url.
extern const TUnit UnitSysMail;
