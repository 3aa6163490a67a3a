/*
 * Decides whether a file or document may be accepted, from an extension list, a size quota and an
 * optional content checker. isAllowedFile and isAllowedDocument run their checks in a fixed order,
 * stop at the first refusal and put its translated reason in aReason; outside internet mode they
 * skip the extension, size and content checks. The two mode flags and the quota are atomics,
 * whereas the extension list has no lock here. The unit's start creates the shared context and its
 * stop deletes it, so GlbSecurityContext is null outside that span.
 */
#include "securitycontext.h"

#include "uq7cst.h"
#include "uq7tools.h"
#include "utranslate.h"

#include "fileutil.h"
#include "format.h"
#include "streams.h"
#include "sysutils.h"
#include "ustring.h"

#include <utility>

TSecurityContext* GlbSecurityContext = nullptr;
IContentChecker* GlbContentChecker = nullptr;

namespace {

// Drops a single point: ".pdf" gives "pdf", while "..pdf" gives ".pdf".
std::string WithoutLeadingPoint(std::string_view S)
{
    return std::string(!S.empty() && S[0] == '.' ? S.substr(1) : S);
}

} // namespace

std::string SecurityFileExtension(std::string_view FileName)
{
    const std::size_t Separator = FileName.find_last_of("/\\:");
    const std::size_t Point = FileName.rfind('.');
    // A point before the last separator belongs to a folder: in "a.b/c" the point is at 1 and the
    // separator at 3, so the result is empty.
    if (Point == std::string_view::npos || (Separator != std::string_view::npos && Point < Separator))
        return {};
    return std::string(FileName.substr(Point + 1));
}

TSecurityContext::TSecurityContext()
{
    fAllowedExtensions.SetCaseSensitive(false);
}

TSecurityContext::~TSecurityContext() = default;

void TSecurityContext::SetIsInternet(bool Value)
{
    // Leaving when the mode is already on also keeps a restriction that SetIsRestricted(false) has
    // lifted since.
    if (!Value || fisInternet.load())
        return;
    fisInternet.store(true);
    SetIsRestricted(true);
}

void TSecurityContext::SetAllowedExtensions(std::string_view value)
{
    std::size_t Start = 0;
    // After a trailing ";" Start equals the size: the last part is empty, is skipped, and Start
    // then passes the end. Entries are added to those already listed, as nothing is cleared first.
    while (Start <= value.size()) {
        std::size_t End = value.find(';', Start);
        if (End == std::string_view::npos)
            End = value.size();
        const std::string Part = WithoutLeadingPoint(LowerCase(value.substr(Start, End - Start)));
        if (!Part.empty())
            fAllowedExtensions.Add(Part);
        Start = End + 1;
    }
}

bool TSecurityContext::IsAllowedExtension(std::string_view value) const
{
    if (fAllowedExtensions.Count() == 0)
        return true;
    return fAllowedExtensions.IndexOf(WithoutLeadingPoint(LowerCase(value))) >= 0;
}

bool TSecurityContext::IsAllowedQuota(std::int64_t iSize) const
{
    const std::int64_t Quota = AllowedQuota();
    if (Quota == 0)
        return true;
    // A quota whose bytes pass the 64-bit range holds every size there is.
    std::int64_t Bytes = 0;
    // The default quota of 50 gives 52428800 bytes, and a size equal to that still passes.
    if (__builtin_mul_overflow(Quota, std::int64_t(1048576), &Bytes))
        return Quota > 0;
    return iSize <= Bytes;
}

bool TSecurityContext::IsAllowedQuotaSum(std::int64_t iSize, std::int64_t iQuotaSize) const
{
    // A sum beyond the 64-bit range exceeds any quota there is.
    std::int64_t Total = 0;
    if (__builtin_add_overflow(iSize, iQuotaSize, &Total))
        return AllowedQuota() == 0;
    return IsAllowedQuota(Total);
}

bool TSecurityContext::IsAllowedContent(TStream* ms) const
{
    if (!GlbContentChecker)
        return true;
    std::string Reason;
    return GlbContentChecker->CheckContent(ms, Reason);
}

bool TSecurityContext::isAllowedFile(std::string_view iFileName, std::int64_t iQuotaSize, std::string& aReason) const
{
    if (!FileExists(iFileName)) {
        aReason = TranslateString("Le fichier n'existe pas");
        return false;
    }
    // The existence test stands before this one, so a missing file is refused in either mode.
    if (!IsInternet())
        return true;
    if (!IsAllowedExtension(SecurityFileExtension(iFileName))) {
        aReason = TranslateString("Type de fichier interdit");
        return false;
    }
    // An iQuotaSize of 0 turns the size check off; any other value is added to the file's size
    // before the comparison with the quota.
    if (iQuotaSize != 0 && !IsAllowedQuotaSum(GetFileSizeByName(iFileName), iQuotaSize)) {
        aReason = TranslateString("Le document excède le quota");
        return false;
    }
    return true;
}

bool TSecurityContext::isAllowedDocument(std::string_view iDocumentName, std::int64_t iQuotaSize, TStream* iMS,
                                         std::string& aReason) const
{
    if (!IsInternet())
        return true;
    if (!IsAllowedExtension(SecurityFileExtension(iDocumentName))) {
        aReason = TranslateString("Type de fichier interdit");
        return false;
    }
    if (!iMS)
        return true;
    if (iQuotaSize != 0 && !IsAllowedQuotaSum(iMS->Size(), iQuotaSize)) {
        aReason = TranslateString("Le document excède le quota");
        return false;
    }
    if (!IsAllowedContent(iMS)) {
        aReason = TranslateString("Type de contenu interdit");
        return false;
    }
    return true;
}

void TSecurityContext::RaiseException(std::string_view iElementName, std::string_view iContext) const
{
    throw ESecurityException(Format("This element %s is not defined in this context \r%s", {iElementName, iContext}));
}

void TSecurityContext::CheckRestricted(std::string_view iElementName, std::string_view iContext) const
{
    if (IsRestricted())
        RaiseException(iElementName, iContext);
}

namespace {

void InitializeSecurityContext()
{
    GlbSecurityContext = new TSecurityContext;
}

void FinalizeSecurityContext()
{
    // The exchange nulls the global before the object is destroyed. The checker below is not
    // owned, so its pointer is merely dropped.
    delete std::exchange(GlbSecurityContext, nullptr);
    GlbContentChecker = nullptr;
}

} // namespace

const TUnit UnitSecurityContext = {"securitycontext", &InitializeSecurityContext, &FinalizeSecurityContext};
