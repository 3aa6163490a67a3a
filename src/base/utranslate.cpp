/*
 * Holds the sets of message catalogs, decides which language is in force and translates texts by
 * it. TranslateString takes the current set, either the shared default or the one in the settings
 * the hook returns, and that set loads a catalog at its first look-up. A null set stands for
 * French, in which texts pass unchanged. Switching language puts the set in force and then runs
 * TranslateConsts, so that the constant tables gain their column from it. FLock guards the lists
 * of sets and tables, while catalogs and filters have locks of their own.
 */
#include "utranslate.h"

#include "sysregistry.h"
#include "ulanguage.h"
#include "uq7cst.h"
#include "utransconsts.h"

#include "fileutil.h"
#include "format.h"
#include "platformtexts.h"
#include "ustring.h"
#include "classes.h"

#include <algorithm>

TTranslateDictionaries* GlbTranslateDictionaries = nullptr;
TLanguageSettingsHook GlbLanguageSettingsHook = nullptr;
TTranslateFormHook GlbTranslateFormHook = nullptr;
TTranslateFormHook GlbRightToLeftFormHook = nullptr;
// Per thread, so one thread can suspend translation while the others go on translating.
thread_local bool GlbTranslationSuspended = false;

namespace {

constexpr std::int32_t FrenchLCID = 1036;

std::atomic<std::uint64_t> GlbPublishedVersion{0};

bool ReadDebugMark()
{
    return GlbSystemRegistry && GlbSystemRegistry->ReadBoolean(TranslateRegistryKey, "DebugMark", false);
}

} // namespace

// The counter starts at 0 and fetch_add returns the old value, so the first call gives 1. Relaxed
// order is enough for distinct numbers; it orders no other data.
std::uint64_t NextPublishedVersion() { return GlbPublishedVersion.fetch_add(1, std::memory_order_relaxed) + 1; }

// ---------------------------------------------------------------- TTranslateDics

TTranslateDics::TTranslateDics(TComponent* AOwner) : TComponent(AOwner), fDebugMarkMessages(ReadDebugMark()) {}

TTranslateDics::~TTranslateDics()
{
    for (auto& Msgs : FMsgs)
        delete Msgs.exchange(nullptr);
}

std::string TTranslateDics::GetFileName(TTranslateDicType Kind) const
{
    std::scoped_lock Lock(FLoadLock);
    return FFileName[Kind];
}

void TTranslateDics::SetFileName(TTranslateDicType Kind, std::string_view FileName)
{
    std::scoped_lock Lock(FLoadLock);
    FFileName[Kind] = FileName;
    // The old catalog is parked in FDropped instead of freed, since another thread may still hold
    // the plain pointer GetMsgs gave it. Emptying the slot makes the next look-up load the file
    // again, even when the name is the same.
    if (TQ7Msgs* Old = FMsgs[Kind].exchange(nullptr))
        FDropped.emplace_back(Old);
}

TTranslateDicFileNames TTranslateDics::FileNames() const
{
    std::scoped_lock Lock(FLoadLock);
    return FFileName;
}

void TTranslateDics::SetFileNames(const TTranslateDicFileNames& Value)
{
    for (int Kind = 0; Kind < TranslateDicTypeCount; ++Kind)
        SetFileName(static_cast<TTranslateDicType>(Kind), Value[static_cast<std::size_t>(Kind)]);
}

TQ7Msgs* TTranslateDics::GetMsgs(TTranslateDicType Kind)
{
    if (TQ7Msgs* Msgs = FMsgs[Kind].load(std::memory_order_acquire))
        return Msgs;
    // First use: one thread loads, those asking meanwhile wait for it.
    std::scoped_lock Lock(FLoadLock);
    if (TQ7Msgs* Msgs = FMsgs[Kind].load(std::memory_order_acquire))
        return Msgs;
    if (FFileName[Kind].empty())
        return nullptr;
    auto Msgs = std::make_unique<TQ7Msgs>(nullptr);
    // A text raised while the catalog loads (a damaged file) is not looked
    // up in a catalog: this thread holds the lock a look-up would wait for.
    struct TSuspend
    {
        bool Was = GlbTranslationSuspended;
        TSuspend() { GlbTranslationSuspended = true; }
        ~TSuspend() { GlbTranslationSuspended = Was; }
    } Suspend;
    // If this throws, the slot stays empty and the half-loaded catalog is freed, so the next
    // look-up tries again.
    Msgs->LoadFromFile(FFileName[Kind]);
    // Release pairs with the acquire above: a thread that sees the pointer also sees the loaded
    // contents.
    FMsgs[Kind].store(Msgs.get(), std::memory_order_release);
    return Msgs.release();
}

std::string TTranslateDics::Translate(TTranslateDicType Kind, std::string_view S)
{
    if (!IsTranslatable(S))
        return std::string(S);
    TQ7Msgs* Msgs = GetMsgs(Kind);
    // With the debug mark on, "Fermer" comes back as "!dic! Fermer" when the set has no such
    // catalog, and as "!msg! Fermer" when the catalog does not translate it.
    if (!Msgs)
        return fDebugMarkMessages ? "!dic! " + std::string(S) : std::string(S);
    std::string Text(S);
    if (Msgs->Translate(Text) || !fDebugMarkMessages)
        return Text;
    return "!msg! " + Text;
}

void TTranslateDics::UnloadDics()
{
    std::scoped_lock Lock(FLoadLock);
    for (auto& Msgs : FMsgs)
        if (TQ7Msgs* Old = Msgs.exchange(nullptr))
            FDropped.emplace_back(Old);
}

// ---------------------------------------------------------------- TLanguageSettings

TLanguageSettings::~TLanguageSettings() = default;

void TLanguageSettings::Assign(const TObject* Source)
{
    TLocalSettings::Assign(Source);
    if (const auto* Other = dynamic_cast<const TLanguageSettings*>(Source); Other && Other != this)
        SetlsDictionaries(Other->lsDictionaries());
}

// ---------------------------------------------------------------- TTranslateMethodRegistrar

TTranslateMethodRegistrar::TTranslateMethodRegistrar() = default;

TTranslateMethodRegistrar::~TTranslateMethodRegistrar() = default;

TTranslateMethodRegistrar::THandle TTranslateMethodRegistrar::RegisterMethod(const TTranslateMethod& Method)
{
    std::scoped_lock Lock(FLock);
    // The record's address is the handle; holding the record by pointer keeps that address fixed
    // while the vector grows.
    FList.push_back(std::make_unique<TRecord>(TRecord{Method}));
    return FList.back().get();
}

void TTranslateMethodRegistrar::UnregisterMethod(THandle Handle)
{
    std::scoped_lock Lock(FLock);
    std::erase_if(FList, [Handle](const auto& R) { return R.get() == Handle; });
}

void TTranslateMethodRegistrar::Fire(THandle Handle)
{
    // The method is copied and run after the lock is let go, so it can register or unregister
    // methods itself. One removed meanwhile by another thread may still run once.
    TTranslateMethod Method;
    {
        std::scoped_lock Lock(FLock);
        auto It = std::find_if(FList.begin(), FList.end(), [Handle](const auto& R) { return R.get() == Handle; });
        if (It == FList.end())
            return;
        Method = (*It)->Method;
    }
    Method();
}

void TTranslateMethodRegistrar::FireAll()
{
    std::vector<TTranslateMethod> Methods;
    {
        std::scoped_lock Lock(FLock);
        for (const auto& R : FList)
            Methods.push_back(R->Method);
    }
    for (const auto& M : Methods)
        M();
}

// ---------------------------------------------------------------- TTranslateDictionaries

TTranslateDictionaries::TTranslateDictionaries(TComponent* AOwner)
    : TComponent(AOwner), FTranslateMethods(std::make_unique<TTranslateMethodRegistrar>()),
      FConstsLock(std::make_unique<TSharedRWLock>(this))
{
    InitCriticalSection(this, FLock);
}

TTranslateDictionaries::~TTranslateDictionaries()
{
    {
        TCriticalSectionLock Lock(FLock);
        try {
            FreeLanguages();
        }
        catch (...) {
            // A destructor never throws; the sets are gone either way.
        }
        // FEnums owns its tables and frees them here; FConsts just points at tables owned
        // elsewhere.
        FEnums.clear();
        FConsts.clear();
    }
    DoneCriticalSection(this, FLock);
}

void TTranslateDictionaries::SetDefaultDic(TTranslateDicsRef Value) { FDefaultDic.Set(std::move(Value)); }

TTranslateDicsRef TTranslateDictionaries::ActiveDictionary() const
{
    return GetCurrentDictionaries();
}

void TTranslateDictionaries::ReadDefaultLanguage()
{
    std::string Code =
        GlbSystemRegistry ? GlbSystemRegistry->ReadValue(TranslateRegistryKey, "Language", "") : std::string();
    FDefaultLanguageId.store(Code.empty() ? 0 : LanguageExt2Id(Code));
}

std::int32_t TTranslateDictionaries::DefaultLanguageId()
{
    // -1 means the registry has not been read yet; 0 is stored when it names no language, so the
    // read is not repeated.
    if (FDefaultLanguageId.load() == -1)
        ReadDefaultLanguage();
    return FDefaultLanguageId.load();
}

void TTranslateDictionaries::SetDefaultLanguageId(std::int32_t Value)
{
    // Setting the value already stored writes nothing to the registry. The language in use does
    // not change here; ActivateDefaultLanguage applies the new value.
    if (Value == DefaultLanguageId())
        return;
    FDefaultLanguageId.store(Value);
    if (GlbSystemRegistry)
        GlbSystemRegistry->WriteValue(TranslateRegistryKey, "Language", LanguageId2Ext(Value));
}

TTranslateDicsRef TTranslateDictionaries::OpenLanguage(std::int32_t LCID)
{
    if (IsNativeLanguage(LCID))
        return nullptr;
    TCriticalSectionLock Lock(FLock);
    std::string Key = std::to_string(LCID);
    TTranslateDicsRef Dics;
    if (auto It = FDicList.find(Key); It != FDicList.end())
        Dics = It->second;
    else {
        Dics = std::make_shared<TTranslateDics>(nullptr);
        Dics->SetLangId(LCID);
        std::string Folder = GetApplicationPath();
        std::string Ext = LanguageId2Ext(LCID);
        // Names are set here for the files that exist, and loading waits for the first look-up. A
        // kind without a file keeps an empty name, for which GetMsgs gives null.
        for (int Kind = 0; Kind < TranslateDicTypeCount; ++Kind) {
            std::string Name =
                Format("%sDic_%s.%s%s", {Folder, DicTypeNames[static_cast<std::size_t>(Kind)], Ext, ".DUT"});
            if (FileExists(Name))
                Dics->SetFileName(static_cast<TTranslateDicType>(Kind), Name);
        }
        FDicList.emplace(Key, Dics);
    }
    // Fills the tables for the active language, which need not be LCID. FLock is recursive, so
    // TranslateConsts can take it again.
    TranslateConsts();
    return Dics;
}

void TTranslateDictionaries::CloseLanguage(std::int32_t LCID, bool Lock)
{
    TTranslateDicsRef Dics;
    {
        // The guard starts unlocked; a caller passing false already holds FLock, as
        // ActivateLanguage does.
        std::unique_lock<std::recursive_mutex> Guard(FLock.csLock, std::defer_lock);
        if (Lock)
            Guard.lock();
        auto It = FDicList.find(std::to_string(LCID));
        if (It == FDicList.end())
            return;
        Dics = std::move(It->second);
        FDicList.erase(It);
        // The default holds a reference of its own, which would otherwise keep the closed set in
        // force.
        if (DefaultDic() == Dics)
            SetDefaultDic(nullptr);
        // Readers of the tables hold the tables' lock, not this one: a
        // column goes only under the tables' lock.
        BeginWriteConsts();
        for (TTranslatedConsts* C : FConsts)
            C->UnloadLanguage(LCID);
        for (const auto& E : FEnums)
            E->UnloadLanguage(LCID);
        EndWriteConsts();
    }
    // The set goes with its last reference: here, or when the last thread
    // or settings using it let it go.
}

TTranslateDicsRef TTranslateDictionaries::FindLanguage(std::int32_t LCID, bool Lock)
{
    if (IsNativeLanguage(LCID))
        return nullptr;
    std::unique_lock<std::recursive_mutex> Guard(FLock.csLock, std::defer_lock);
    if (Lock)
        Guard.lock();
    auto It = FDicList.find(std::to_string(LCID));
    return It == FDicList.end() ? nullptr : It->second;
}

void TTranslateDictionaries::FreeLanguages()
{
    std::vector<TTranslateDicsRef> Sets;
    {
        TCriticalSectionLock Lock(FLock);
        SetDefaultDic(nullptr);
        for (auto It = FDicList.rbegin(); It != FDicList.rend(); ++It)
            Sets.push_back(std::move(It->second));
        FDicList.clear();
    }
    // Freed last first, outside the lock; one that fails does not stop the others.
    for (auto& Dics : Sets) {
        try {
            Dics.reset();
        }
        catch (...) {
        }
    }
}

void TTranslateDictionaries::ActivateDefaultLanguage()
{
    FreeLanguages();
    FUseDefaultDic.store(true);
    SetDefaultDic(OpenLanguage(DefaultLanguageId()));
    // Opening filled the tables before the set was in force; bring them to
    // the language now active.
    TranslateConsts();
}

void TTranslateDictionaries::ActivateLanguage(std::int32_t oldLangId, std::int32_t newLangId,
                                              const TLoadLanguageDic& aLoader, void* ctx)
{
    if (oldLangId == 0)
        oldLangId = FrenchLCID;
    bool DefaultMode = FUseDefaultDic.load();
    // In default mode the call goes on even for the same language, because it also moves from the
    // shared default to the set held in the settings. With old and new both 1033, the default's
    // set is closed, then a new one is made and Created is true.
    if (newLangId == oldLangId && !DefaultMode)
        return;
    TCriticalSectionLock Lock(FLock);
    if (DefaultMode)
        CloseLanguage(oldLangId, /*Lock=*/false);
    TTranslateDicsRef Dics;
    bool Created = false;
    if (!IsNativeLanguage(newLangId)) {
        Dics = FindLanguage(newLangId, /*Lock=*/false);
        if (!Dics) {
            // Unlike OpenLanguage, this looks for no files: naming them is left to the loader, and
            // Created tells it that the set is new.
            Dics = std::make_shared<TTranslateDics>(nullptr);
            Dics->SetLangId(newLangId);
            FDicList.emplace(std::to_string(newLangId), Dics);
            Created = true;
        }
    }
    SetCurrentDictionaries(Dics);
    if (aLoader) {
        try {
            aLoader(Dics.get(), Created, ctx);
        }
        catch (...) {
            // The loader belongs to the caller; its failure leaves the set as it is.
        }
    }
    // Cleared before TranslateConsts, which would otherwise still take the language from the
    // default set.
    if (DefaultMode)
        FUseDefaultDic.store(false);
    TranslateConsts();
}

void TTranslateDictionaries::ActivateLanguage(std::int32_t newLangId, const TLoadLanguageDic& aLoader, void* ctx)
{
    ActivateLanguage(ActiveLanguageId(), newLangId, aLoader, ctx);
}

std::string TTranslateDictionaries::Translate(TTranslateDicType Kind, std::string_view S, std::int32_t aLangId)
{
    // The shared reference keeps the set alive during the look-up even if another thread closes
    // the language. A language that is not open is not opened here; its text comes back unchanged.
    TTranslateDicsRef Dics = FindLanguage(aLangId, /*Lock=*/true);
    if (!Dics)
        return std::string(S);
    return Dics->Translate(Kind, S);
}

namespace {

// A copy of the filter list, sorted, duplicates ignored, case-insensitive.
std::shared_ptr<TStringList> CopyOfFilters(const TStringList* Current)
{
    auto Copy = std::make_shared<TStringList>();
    // Sorting and duplicate handling are set before the texts are added, so that they apply to
    // each one; Find relies on the sorted order.
    Copy->SetSorted(true);
    Copy->SetDuplicates(dupIgnore);
    Copy->SetCaseSensitive(false);
    if (Current)
        Copy->AddStrings(*Current);
    return Copy;
}

} // namespace

void TTranslateDictionaries::AddFiltered(std::string_view aMsg)
{
    // Changes are made on a copy that then replaces the list, so IsFiltered can read without this
    // lock. The lock keeps two writers from copying the same list and losing one change.
    std::scoped_lock Write(FFilterLock);
    std::shared_ptr<TStringList> Copy = CopyOfFilters(FFilterMsgList.Get().get());
    Copy->Add(aMsg);
    FFilterMsgList.Set(std::move(Copy));
}

void TTranslateDictionaries::DeleteFiltered(std::string_view aMsg)
{
    std::scoped_lock Write(FFilterLock);
    std::shared_ptr<TStringList> Copy = CopyOfFilters(FFilterMsgList.Get().get());
    int Index = 0;
    if (!Copy->Find(aMsg, Index))
        return;
    Copy->Delete(Index);
    FFilterMsgList.Set(std::move(Copy));
}

bool TTranslateDictionaries::IsFiltered(std::string_view aMsg) const
{
    const TStringList* Filters = FFilterMsgList.ForThread();
    if (!Filters || Filters->Count() == 0)
        return false;
    int Index = 0;
    return Filters->Find(aMsg, Index);
}

std::int32_t TTranslateDictionaries::ActiveLanguageId()
{
    // Suspension answers French without touching the digit cache, so the cache still describes the
    // language recorded before.
    if (GlbTranslationSuspended)
        return FrenchLCID;
    TTranslateDicsRef Dics = GetCurrentDictionaries();
    std::int32_t LCID = Dics ? Dics->LangId() : FrenchLCID;
    if (LCID != fActiveLanguageId.load(std::memory_order_acquire)) {
        TLanguageDigits Digits{};
        bool Substitute = SystemNeedDigitSubstitution(LCID, Digits);
        if (Substitute)
            for (std::size_t I = 0; I < Digits.size(); ++I)
                fDigitsToSubstitute[I].store(Digits[I], std::memory_order_relaxed);
        fHaveToSubstituteDigits.store(Substitute, std::memory_order_relaxed);
        // Stored last with release order: a thread that reads this id with acquire also sees the
        // digits and the flag written before it.
        fActiveLanguageId.store(LCID, std::memory_order_release);
    }
    return LCID;
}

bool TTranslateDictionaries::HaveToSubstituteDigits()
{
    // 0 means no language has been recorded yet; ActiveLanguageId is called for its effect of
    // filling the cache.
    if (fActiveLanguageId.load(std::memory_order_acquire) == 0)
        ActiveLanguageId();
    return fHaveToSubstituteDigits.load(std::memory_order_relaxed);
}

std::string TTranslateDictionaries::SubstituteDigit(std::string_view aStr) const
{
    // Works byte by byte: the bytes of a multi-byte UTF-8 character are 128 or above and never
    // match a digit. If slot 3 holds U+0663, "a3" becomes "a" and the bytes D9 A3. The flag is not
    // looked at, so asking HaveToSubstituteDigits is left to the caller.
    std::string Result;
    Result.reserve(aStr.size());
    for (char C : aStr) {
        if (C >= '0' && C <= '9')
            AppendCodePoint(Result, fDigitsToSubstitute[static_cast<std::size_t>(C - '0')].load(std::memory_order_relaxed));
        else
            Result += C;
    }
    return Result;
}

void TTranslateDictionaries::TranslateConsts()
{
    TCriticalSectionLock Lock(FLock);
    // The registered methods run first, then the tables. TTranslatedConsts::TranslateConsts loads
    // nothing for a language whose column exists, so repeated calls cost little.
    FTranslateMethods->FireAll();
    std::int32_t LCID = ActiveLanguageId();
    for (TTranslatedConsts* C : FConsts)
        C->TranslateConsts(LCID);
    for (const auto& E : FEnums)
        E->TranslateConsts(LCID);
}

void TTranslateDictionaries::RegisterConsts(TTranslatedConsts* aConst)
{
    TCriticalSectionLock Lock(FLock);
    if (std::find(FConsts.begin(), FConsts.end(), aConst) == FConsts.end())
        FConsts.push_back(aConst);
}

void TTranslateDictionaries::UnregisterConsts(TTranslatedConsts* aConst)
{
    TCriticalSectionLock Lock(FLock);
    std::erase(FConsts, aConst);
}

TEnumConsts* TTranslateDictionaries::RegisterEnumeration()
{
    // Made before the lock is taken. The manager keeps ownership; the returned pointer is good
    // until UnregisterEnumeration or the manager's end.
    std::unique_ptr<TEnumConsts> Enum(TIndexedStringList::Create<TEnumConsts>());
    TCriticalSectionLock Lock(FLock);
    FEnums.push_back(std::move(Enum));
    return FEnums.back().get();
}

void TTranslateDictionaries::UnregisterEnumeration(TEnumConsts*& aEnum)
{
    if (!aEnum)
        return;
    // Declared outside the locked scope, so the table is freed after that lock is released. The
    // caller's pointer is cleared even when the table was not found.
    std::unique_ptr<TEnumConsts> Gone;
    {
        TCriticalSectionLock Lock(FLock);
        auto It = std::find_if(FEnums.begin(), FEnums.end(), [aEnum](const auto& E) { return E.get() == aEnum; });
        if (It != FEnums.end()) {
            Gone = std::move(*It);
            FEnums.erase(It);
        }
    }
    aEnum = nullptr;
}

// ---------------------------------------------------------------- unit level

bool IsTranslatable(std::string_view S)
{
    if (S.size() >= 4 && StartsSameText("oid", S))
        return false;
    // "@name@" is left alone, while "@a@b@" goes on to the next test, since its second @ is not
    // the last character.
    if (S.size() >= 2 && S[0] == '@' && S.find('@', 1) == S.size() - 1)
        return false;
    return std::any_of(S.begin(), S.end(), IsAsciiLetter<char>);
}

bool IsFilteredMessage(std::string_view Native)
{
    return GlbTranslateDictionaries && GlbTranslateDictionaries->IsFiltered(Native);
}

TTranslateDicsRef GetCurrentDictionaries()
{
    if (GlbTranslationSuspended || !GlbTranslateDictionaries)
        return nullptr;
    if (GlbTranslateDictionaries->UseDefaultDic())
        return GlbTranslateDictionaries->DefaultDic();
    TLanguageSettings* Settings = GlbLanguageSettingsHook ? GlbLanguageSettingsHook() : nullptr;
    return Settings ? Settings->lsDictionaries() : nullptr;
}

void SetCurrentDictionaries(TTranslateDicsRef aDics)
{
    // Without a hook or settings the set is not kept. In default mode it has no effect until the
    // flag is cleared, as GetCurrentDictionaries looks at the default first.
    TLanguageSettings* Settings = GlbLanguageSettingsHook ? GlbLanguageSettingsHook() : nullptr;
    if (Settings)
        Settings->SetlsDictionaries(std::move(aDics));
}

namespace {

// GetCurrentDictionaries without a lock or a count: the calling thread
// holds the set while it uses the slot it read it from.
TTranslateDics* CurrentDictionariesForThread()
{
    if (GlbTranslationSuspended || !GlbTranslateDictionaries)
        return nullptr;
    if (GlbTranslateDictionaries->UseDefaultDic())
        return GlbTranslateDictionaries->DefaultDicForThread();
    TLanguageSettings* Settings = GlbLanguageSettingsHook ? GlbLanguageSettingsHook() : nullptr;
    return Settings ? Settings->DictionariesForThread() : nullptr;
}

} // namespace

std::string TranslateString(std::string_view S)
{
    TTranslateDics* Dics = CurrentDictionariesForThread();
    if (!Dics)
        return std::string(S);
    return Dics->Translate(dic_Source, S);
}

std::int32_t GetActiveLanguage()
{
    return GlbTranslateDictionaries ? GlbTranslateDictionaries->ActiveLanguageId() : FrenchLCID;
}

bool SystemLanguageId2RTL(std::int32_t LCID)
{
    return GlbSystemLanguage && GlbSystemLanguage->LanguageId2RTL(LCID);
}

bool SystemNeedDigitSubstitution(std::int32_t LCID, TLanguageDigits& Digits)
{
    return GlbSystemLanguage && GlbSystemLanguage->NeedDigitSubstitution(LCID, Digits);
}

bool IsActiveLanguageRTL()
{
    return SystemLanguageId2RTL(GetActiveLanguage());
}

void TranslateForm(TComponent* Form)
{
    if (GlbTranslateFormHook)
        GlbTranslateFormHook(Form);
    // The right-to-left hook runs second, on a form already through the translation hook.
    if (GlbRightToLeftFormHook && IsActiveLanguageRTL())
        GlbRightToLeftFormHook(Form);
}

void ConstsBeginRead()
{
    // With no manager there is nothing to lock. A begin and its end must see the same manager, or
    // the lock is left unbalanced.
    if (GlbTranslateDictionaries)
        GlbTranslateDictionaries->BeginReadConsts();
}

void ConstsEndRead()
{
    if (GlbTranslateDictionaries)
        GlbTranslateDictionaries->EndReadConsts();
}

void ConstsBeginWrite()
{
    if (GlbTranslateDictionaries)
        GlbTranslateDictionaries->BeginWriteConsts();
}

void ConstsEndWrite()
{
    if (GlbTranslateDictionaries)
        GlbTranslateDictionaries->EndWriteConsts();
}

namespace {

void InitializeTranslate()
{
    RegisterCatalogClasses();
    // The global is set before the language is activated, because GetCurrentDictionaries gives
    // null without it and ActiveLanguageId would answer French.
    GlbTranslateDictionaries = new TTranslateDictionaries(nullptr);
    try {
        GlbTranslateDictionaries->ActivateDefaultLanguage();
    }
    catch (...) {
        delete std::exchange(GlbTranslateDictionaries, nullptr);
        UnRegisterCatalogClasses();
        throw;
    }
    // The platform layer's own texts in the language in force.
    GlbPlatformTranslateHook = &TranslateString;
}

void FinalizeTranslate()
{
    // Unhooked first, so that platform texts no longer come through TranslateString while the
    // manager is taken down.
    GlbPlatformTranslateHook = nullptr;
    // The exchange clears the global before the destructor runs, so the enumeration tables freed
    // there do not call back into the manager.
    delete std::exchange(GlbTranslateDictionaries, nullptr);
    UnRegisterCatalogClasses();
}

} // namespace

const TUnit UnitUTranslate = {"utranslate", &InitializeTranslate, &FinalizeTranslate, {&UnitClasses}};
