#pragma once

// The image resource manager: image names resolved to files in a set of
// search folders, a cache of loaded pictures by name and size, and the image
// resources (named sets of images) that reload whenever the folders change.
// GlbResourceManager exists only while its unit runs: resources made before
// or freed after it neither register nor unregister.

#include "graphics.h"

#include "classes.h"
#include "interfaces.h"
#include "methods.h"
#include "units.h"
#include "uq7tools.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class TChangeLink;
class TManagedResource;
class TResourceItemList;
class TsvgElement;

enum TResManagedType : std::uint8_t { rtBitmap, rtCursor, rtIcon, rtToolBar };
enum TResourceSource : std::uint8_t { rscResource, rscFile };
enum TResToolBarSize : std::uint8_t { rtToolBar16, rtToolBar24, rtToolBar32 };

// One cached picture.
class TGraphicItem : public TObject
{
public:
    TGraphicItem(std::string_view iName, int iWidth, int iHeight, bool iEnabled, std::unique_ptr<TGraphic> aGraphic);
    ~TGraphicItem() override;

    const std::string& Name() const { return fName; }
    TGraphic* Graphic() const { return fGraphic.get(); }
    int Width() const { return fWidth; }
    int Height() const { return fHeight; }
    bool Enabled() const { return fEnabled; }

private:
    std::string fName;
    std::unique_ptr<TGraphic> fGraphic;
    int fWidth;
    int fHeight;
    bool fEnabled;
};

// The cache: entries by exact name and size (the enabled flag plays no part).
class TGraphicList : public TObject
{
public:
    TGraphicList();
    ~TGraphicList() override;

    // Frees every entry and its picture.
    virtual void Clear();
    int IndexOf(std::string_view iName, int iWidth, int iHeight, bool iEnabled) const;
    TGraphicItem* Add(std::string_view iName, int iWidth, int iHeight, bool iEnabled,
                      std::unique_ptr<TGraphic> aGraphic);
    int Count() const { return static_cast<int>(FItems.size()); }
    TGraphicItem* getItem(int Index) const { return FItems[static_cast<std::size_t>(Index)].get(); }

private:
    std::vector<std::unique_ptr<TGraphicItem>> FItems;
};

// Resolves names that no search folder holds; none is registered by the
// system itself.
class TResourceNameTranslator
{
public:
    virtual ~TResourceNameTranslator() = default;
    // Sets Result (non-empty), ResSource and ResHandle for a name it knows,
    // and adds to ResNames when given.
    virtual void Translate(std::string& Result, TResManagedType ResType, std::string_view ResourceName,
                           TResourceSource& ResSource, std::uintptr_t& ResHandle, TResourceItemList* ResNames) = 0;
};

// What the manager asks of every registered image resource.
class IManagedResource : public virtual IInterface
{
public:
    virtual void Reload() = 0;
    virtual void SaveNameList(std::string_view Folder) = 0;
};

// What styled toolbars and menus read of an image list.
class IImageList : public virtual IInterface
{
public:
    virtual int GetImageCount() = 0;
    virtual int GetNumGlyphs() = 0;
    virtual int GetImageHeight() = 0;
    virtual int GetImageWidth() = 0;
    virtual TManagedResource* GetResource() = 0;
    virtual void RegisterChanges(TChangeLink* Value) = 0;
    virtual void UnRegisterChanges(TChangeLink* Value) = 0;
    virtual void Draw(TCanvas& Canvas, int X, int Y, int Index, bool Enabled) = 0;
    virtual TsvgElement* getElementById(int Index, int iPart, std::string_view id) = 0;
    virtual TRect getElementRect(int Index, int iPart, std::string_view id) = 0;
};

class TResourceManager : public TGraphicList
{
public:
    // Directory is the program's resource folder.
    TResourceManager();
    ~TResourceManager() override;

    // Empties the cache. Every registered resource then fetches its
    // pictures again, since the ones its links held are gone.
    void Clear() override;

    const std::string& Directory() const { return fDirectory; }
    // Folders separated by ";". A new value empties the cache, rebuilds the
    // search folders and reloads every resource (the first error of a
    // reload is raised once all have reloaded).
    void SetDirectory(std::string_view Value);
    const std::string& SaveDirectory() const { return fSaveDirectory; }
    // Creates the folder and writes every resource's name list there.
    void SetSaveDirectory(std::string_view Value);
    TResToolBarSize ToolBarSize() const { return fToolBarSize; }
    void SetToolBarSize(TResToolBarSize Value);
    int DirectoryCount() const { return static_cast<int>(fDirectories.size()); }
    const std::string& getDirectories(int Index) const { return fDirectories[static_cast<std::size_t>(Index)]; }

    // Each part of Directory, each followed by its direct sub-folders (by
    // name, ASCII case ignored; not those beginning with "." nor "cache"),
    // every one ending with "/". Empty parts add nothing.
    void UpdateDirectories();
    // The first search folder holding iName; empty when none.
    std::string FindFile(std::string_view iName) const;
    void Translator(std::string& Result, TResManagedType ResType, std::string_view ResourceName,
                    TResourceSource& ResSource, std::uintptr_t& ResHandle, TResourceItemList* ResNames);
    bool ResourceExists(TResManagedType ResType, std::string_view ResourceName);
    // The picture of a file at a size (its own size when a size is 0), owned
    // by the cache; the built-in missing-image picture for an empty name.
    // A file that does not load raises the picture holder's error.
    TGraphic* FindGraphic(std::string_view iName, int iWidth, int iHeight, bool CanBeCached, bool iEnabled);
    // Full paths of the files matching iNames in each listed folder (not
    // their sub-folders), joined by Separator.
    std::string GetNames(std::string_view iNames, std::string_view Separator) const;
    // Bare names of the files matching iFilter in every search folder.
    void PopulateNames(std::string_view iFilter, TStrings& ls) const;
    // Names without extension of the "*.bmp" files of Directory (when it is
    // one folder ending with "/"), except those containing "256.bmp".
    void Enumerator(const std::function<void(const std::string&)>& Callback) const;
    void GetInfos(TStrings& ls) const;
    void Refresh();

    void RegisterResource(IManagedResource* Resource);
    void UnRegisterResource(IManagedResource* Resource);
    void SaveResourceNames(std::string_view iDirectory);
    void RegisterTranslator(TResourceNameTranslator* Item);
    void UnregisterTranslator(TResourceNameTranslator* Item);
    // Reloads every registered resource in order, then raises the first
    // error one of them raised.
    void NotifyResources();

private:
    std::mutex fTranslatorsLock;
    std::vector<TResourceNameTranslator*> fTranslators;
    std::vector<std::string> fDirectories;
    std::string fDirectory;
    std::string fSaveDirectory;
    std::vector<IManagedResource*> fResources;
    TResToolBarSize fToolBarSize = rtToolBar16;
};

extern TResourceManager* GlbResourceManager;

// The picture of a link, fetched from the manager on first use; the cache
// owns it.
class TGraphicLink : public TObject
{
public:
    TGraphicLink(std::string_view iName, int iWidth, int iHeight, bool iCanBeCached);

    const std::string& Name() const { return fName; }
    int Width() const { return fWidth; }
    int Height() const { return fHeight; }
    bool CanbeCached() const { return fCanBeCached; }
    TGraphic* Graphic(bool iEnabled);
    // Forgets the fetched pictures (the cache was emptied).
    void Forget() { fGraphic[0] = fGraphic[1] = nullptr; }

private:
    std::string fName;
    TGraphic* fGraphic[2] = {nullptr, nullptr};
    unsigned fGeneration = 0;
    int fWidth;
    int fHeight;
    bool fCanBeCached;
};

// One named image of a resource.
class TResourceItem : public TObject
{
public:
    explicit TResourceItem(TManagedResource* aOwner);
    ~TResourceItem() override;

    const std::string& Name() const { return fName; }
    // Resolves Value ("+" joins images, "*" is a pattern) and drops the links.
    void SetName(std::string_view Value);
    const std::string& ResName() const { return fResName; }
    std::uintptr_t ResHandle() const { return fResHandle; }
    bool isFile() const { return fResSource == rscFile; }
    int Count() const { return static_cast<int>(fGraphics.size()); }

    void UpdateGraphics(int iWidth, int iHeight);
    // Every link's picture at (X, Y), later ones over earlier ones; an SVG
    // at opacity 0.4 when not Enabled.
    void draw(TCanvas& Canvas, int X, int Y, bool Enabled);
    TGraphic* getGraphic(int Index);

private:
    friend class TResourceItemList;
    std::string Resolve(std::string_view Part);

    TManagedResource* fOwner;
    std::vector<std::unique_ptr<TGraphicLink>> fGraphics;
    TResourceSource fResSource = rscResource;
    std::uintptr_t fResHandle = 0;
    std::string fResName;
    std::string fName;
};

class TResourceItemList : public TObject
{
public:
    explicit TResourceItemList(TManagedResource* aOwner) : fOwner(aOwner) {}

    TResourceItem* Add(std::string_view iName);
    // Copies of Value's items: source kind, ResName and resolved Name.
    void Assign(const TResourceItemList& Value);
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    TResourceItem* getItem(int Index) const { return FItems[static_cast<std::size_t>(Index)].get(); }
    TManagedResource* Owner() const { return fOwner; }

private:
    TManagedResource* fOwner;
    std::vector<std::unique_ptr<TResourceItem>> FItems;
};

class TManagedResource : public TdummyInterfacedPersistent, public IManagedResource
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TManagedResource(TComponent* aOwner);
    ~TManagedResource() override;

    // From another resource: mask colour, resource name, type, extension,
    // relative path, caching, glyph count and the items; nothing reloads.
    void Assign(const TPersistent* Source) override;

    void Reload() override;
    void SaveNameList(std::string_view Folder) override;

    TComponent* Owner() const { return fOwner; }
    TResManagedType ResType() const { return fResType; }
    void SetResType(TResManagedType Value) { fResType = Value; }
    TColor MaskColor() const { return fMaskColor; }
    void SetMaskColor(TColor Value) { fMaskColor = Value; }
    bool CanbeCached() const { return fCanBeCached; }
    void SetCanbeCached(bool Value) { fCanBeCached = Value; }
    bool Preload() const { return fPreload; }
    void SetPreload(bool Value) { fPreload = Value; }
    int NumGlyphs() const { return fNumGlyphs; }
    void SetNumGlyphs(int Value) { fNumGlyphs = Value; }
    const std::string& RelativePath() const { return fRelativePath; }
    void SetRelativePath(std::string_view Value) { fRelativePath = Value; }
    const std::string& Extension() const { return fExtension; }
    void SetExtension(std::string_view Value) { fExtension = Value; }
    const std::string& Name() const { return fName; }
    void SetName(std::string_view Value);
    const std::string& ResourceName() const { return fResourceName; }
    // A new value is saved to the save folder when one is set and reloads.
    void SetResourceName(std::string_view Value);
    TNotifyEvent OnChange() const { return fOnChange; }
    void SetOnChange(TNotifyEvent Value) { fOnChange = Value; }

    int Count() const { return fItems->Count(); }
    TResourceItem* getItem(int Index) const { return fItems->getItem(Index); }
    TResourceItemList& Items() { return *fItems; }

protected:
    virtual void DoChange();

private:
    TComponent* fOwner;
    std::unique_ptr<TResourceItemList> fItems;
    std::string fName;
    std::string fResourceName;
    std::string fRelativePath;
    std::string fExtension;
    TColor fMaskColor = 0xFF00FF;
    TResManagedType fResType = rtBitmap;
    int fNumGlyphs = 1;
    bool fCanBeCached = true;
    bool fPreload = false;
    bool fRegistered = false;
    TNotifyEvent fOnChange;
};

// The accelerator of a menu caption: the character after the last single
// "&" ("&&" is a literal ampersand); empty when none.
std::string CaptionAccelChar(std::string_view Caption);
// Whether Key (one UTF-8 character) is Caption's accelerator, ASCII case
// ignored.
bool IsCaptionAccel(std::string_view Key, std::string_view Caption);

// Makes GlbResourceManager (after the SVG unit) and frees it.
extern const TUnit UnitRscMngr;
