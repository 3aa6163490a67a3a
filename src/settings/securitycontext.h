#pragma once

// The process-wide access policy: whether the process runs in internet mode
// (files and documents received from outside are then checked), which file
// extensions are allowed, how large a document may grow and whether its
// content is acceptable. Nothing in this system switches internet mode on,
// so every file and document is allowed.

#include "object.h"
#include "strlists.h"
#include "units.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

class TStream;

// Judges a document's bytes; implemented by the wider product, none here.
class IContentChecker
{
public:
    virtual bool CheckContent(TStream* ms, std::string& reason) = 0;

protected:
    ~IContentChecker() = default;
};

class TSecurityContext : public TObject
{
public:
    TSecurityContext();
    ~TSecurityContext() override;
    TSecurityContext(const TSecurityContext&) = delete;
    TSecurityContext& operator=(const TSecurityContext&) = delete;

    bool IsRestricted() const { return fisRestricted.load(); }
    void SetIsRestricted(bool Value) { fisRestricted.store(Value); }
    bool IsInternet() const { return fisInternet.load(); }
    // Internet mode can only be switched on; it makes the context restricted.
    void SetIsInternet(bool Value);
    std::int64_t AllowedQuota() const { return fAllowedQuota.load(); }
    void SetAllowedQuota(std::int64_t Value) { fAllowedQuota.store(Value); }
    const TStringList& AllowedExtensions() const { return fAllowedExtensions; }
    // Adds the ";"-separated extensions, lowered and without a leading ".".
    void SetAllowedExtensions(std::string_view value);

    // An empty list allows every extension.
    bool IsAllowedExtension(std::string_view value) const;
    // Quota 0 allows any size; else iSize may not exceed the quota in MiB
    // (a quota of more bytes than 64 bits hold allows any size).
    bool IsAllowedQuota(std::int64_t iSize) const;
    bool IsAllowedContent(TStream* ms) const;
    // The reasons (translated) are set only on refusal.
    bool isAllowedFile(std::string_view iFileName, std::int64_t iQuotaSize, std::string& aReason) const;
    bool isAllowedDocument(std::string_view iDocumentName, std::int64_t iQuotaSize, TStream* iMS,
                           std::string& aReason) const;
    // Raises ESecurityException "This element %s is not defined in this
    // context \r%s".
    [[noreturn]] void RaiseException(std::string_view iElementName, std::string_view iContext) const;
    void CheckRestricted(std::string_view iElementName, std::string_view iContext) const;

private:
    // IsAllowedQuota of the two sizes' sum; a sum beyond 64 bits is refused.
    bool IsAllowedQuotaSum(std::int64_t iSize, std::int64_t iQuotaSize) const;

    std::atomic<bool> fisRestricted{false};
    std::atomic<bool> fisInternet{false};
    std::atomic<std::int64_t> fAllowedQuota{50};
    TStringList fAllowedExtensions;
};

// The extension of a file or document name: after the last "." that follows
// the last "/", "\" or ":"; empty without one.
std::string SecurityFileExtension(std::string_view FileName);

extern TSecurityContext* GlbSecurityContext;
extern IContentChecker* GlbContentChecker;

// Makes GlbSecurityContext; its stop frees it and clears GlbContentChecker.
extern const TUnit UnitSecurityContext;
