#include "shellapi.h"

#include "forms.h"

#include "graphics.h"

#include "ustring.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QDesktopServices>
#include <QIcon>
#include <QImage>
#include <QMimeDatabase>
#include <QMimeType>
#include <QObject>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QUrl>

#include <memory>
#include <vector>

namespace {

// One icon of the desktop's area: its registration and the Qt icon that
// shows it and turns its activations into the shell's mouse messages.
struct TTrayEntry
{
    HWND Wnd = 0;
    unsigned ID = 0;
    unsigned CallbackMessage = 0;
    std::unique_ptr<QSystemTrayIcon> Icon;
};

class TDesktopArea final : public INotificationArea
{
public:
    bool Available() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }

    bool Add(const TNotifyIconData& Data) override
    {
        if (Find(Data) || !Available())
            return false;
        auto Entry = std::make_unique<TTrayEntry>();
        Entry->Wnd = Data.Wnd;
        Entry->ID = Data.uID;
        Entry->Icon = std::make_unique<QSystemTrayIcon>();
        TTrayEntry* E = Entry.get();
        QObject::connect(E->Icon.get(), &QSystemTrayIcon::activated, E->Icon.get(),
                         [E](QSystemTrayIcon::ActivationReason Reason) { RunHandler([&] { Activated(*E, Reason); }); });
        Apply(*E, Data);
        E->Icon->show();
        FEntries.push_back(std::move(Entry));
        return true;
    }

    bool Modify(const TNotifyIconData& Data) override
    {
        TTrayEntry* E = Find(Data);
        if (!E)
            return false;
        Apply(*E, Data);
        return true;
    }

    bool Delete(const TNotifyIconData& Data) override
    {
        return std::erase_if(FEntries, [&](const auto& E) { return E->Wnd == Data.Wnd && E->ID == Data.uID; }) > 0;
    }

private:
    TTrayEntry* Find(const TNotifyIconData& Data)
    {
        for (auto& E : FEntries)
            if (E->Wnd == Data.Wnd && E->ID == Data.uID)
                return E.get();
        return nullptr;
    }

    static void Apply(TTrayEntry& E, const TNotifyIconData& Data)
    {
        if (Data.uFlags & NIF_MESSAGE)
            E.CallbackMessage = Data.uCallbackMessage;
        if ((Data.uFlags & NIF_ICON) && Data.hIcon)
            E.Icon->setIcon(*Data.hIcon);
        if (Data.uFlags & NIF_TIP)
            E.Icon->setToolTip(QString::fromUtf8(Data.szTip.data(), static_cast<qsizetype>(Data.szTip.size())));
    }

    // A press and its release, as the shell reports a click on its icons.
    static void Activated(const TTrayEntry& E, QSystemTrayIcon::ActivationReason Reason)
    {
        if (E.CallbackMessage == 0)
            return;
        auto Post = [&](unsigned Mouse) { PostMessage(E.Wnd, E.CallbackMessage, E.ID, static_cast<LPARAM>(Mouse)); };
        switch (Reason) {
        case QSystemTrayIcon::Trigger: Post(WM_LBUTTONDOWN); Post(WM_LBUTTONUP); break;
        case QSystemTrayIcon::Context: Post(WM_RBUTTONDOWN); Post(WM_RBUTTONUP); break;
        case QSystemTrayIcon::DoubleClick: Post(WM_LBUTTONDBLCLK); break;
        case QSystemTrayIcon::MiddleClick: Post(WM_MBUTTONDOWN); Post(WM_MBUTTONUP); break;
        case QSystemTrayIcon::Unknown: break;
        }
    }

    std::vector<std::unique_ptr<TTrayEntry>> FEntries;
};

INotificationArea* DesktopArea = nullptr;
INotificationArea* CurrentArea = nullptr;

class TDesktopOpener final : public IShellOpener
{
public:
    bool OpenFile(std::string_view FileName) override
    {
        const QString Name = QString::fromUtf8(FileName.data(), static_cast<qsizetype>(FileName.size()));
        return QDesktopServices::openUrl(QUrl::fromLocalFile(Name));
    }
};

IShellOpener* DesktopOpener = nullptr;
IShellOpener* CurrentOpener = nullptr;

void InitializeShellApi()
{
    DesktopArea = new TDesktopArea;
    CurrentArea = DesktopArea;
    DesktopOpener = new TDesktopOpener;
    CurrentOpener = DesktopOpener;
}

void FinalizeShellApi()
{
    CurrentOpener = nullptr;
    delete std::exchange(DesktopOpener, nullptr);
    CurrentArea = nullptr;
    delete std::exchange(DesktopArea, nullptr);
}

} // namespace

bool Shell_NotifyIcon(unsigned Message, const TNotifyIconData* Data)
{
    if (!Data || !CurrentArea)
        return false;
    switch (Message) {
    case NIM_ADD: return CurrentArea->Add(*Data);
    case NIM_MODIFY: return CurrentArea->Modify(*Data);
    case NIM_DELETE: return CurrentArea->Delete(*Data);
    default: return false;
    }
}

bool NotificationAreaAvailable()
{
    return CurrentArea && CurrentArea->Available();
}

INotificationArea& NotificationArea()
{
    return *CurrentArea;
}

INotificationArea* SetNotificationArea(INotificationArea* Area)
{
    return std::exchange(CurrentArea, Area ? Area : DesktopArea);
}

bool ShellOpenFile(std::string_view FileName)
{
    return CurrentOpener && CurrentOpener->OpenFile(FileName);
}

IShellOpener* SetShellOpener(IShellOpener* Opener)
{
    return std::exchange(CurrentOpener, Opener ? Opener : DesktopOpener);
}

const TUnit UnitShellApi = {"shellapi", &InitializeShellApi, &FinalizeShellApi};

namespace {

constexpr int SmallIconSize = 16;

// Generic icons by family for the extensions the MIME database does not
// know, the families the shell's own icon table had.
struct TGenericIcon
{
    const char* Ext;
    const char* IconName;
};
constexpr TGenericIcon GenericIcons[] = {
    {".DOC", "x-office-document"},        {".COM", "application-x-executable"},
    {".HLP", "help-browser"},             {".INI", "text-x-generic"},
    {".INF", "text-x-generic"},           {".TXT", "text-x-generic"},
    {".BAT", "text-x-script"},            {".DLL", "application-x-sharedlib"},
    {".SYS", "application-x-sharedlib"},  {".VBX", "application-x-sharedlib"},
    {".OCX", "application-x-sharedlib"},  {".VXD", "application-x-sharedlib"},
    {".FON", "font-x-generic"},           {".TTF", "font-x-generic"},
    {".FOT", "font-x-generic"},
};
constexpr const char* UnknownFileIcon = "unknown";

bool TakeIcon(const QIcon& Source, TIcon& Icon)
{
    if (Source.isNull())
        return false;
    const QImage Image = Source.pixmap(SmallIconSize, SmallIconSize).toImage();
    if (Image.isNull())
        return false;
    Icon.SetImage(Image.width() == SmallIconSize && Image.height() == SmallIconSize
                      ? Image
                      : Image.scaled(SmallIconSize, SmallIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return true;
}

} // namespace

bool GetExtensionSmallIcon(std::string_view Ext, TIcon& Icon)
{
    const std::string Name = "file" + std::string(Ext);
    const QMimeDatabase Database;
    const QMimeType Type = Database.mimeTypeForFile(QString::fromStdString(Name), QMimeDatabase::MatchExtension);
    if (Type.isValid() && !Type.isDefault()) {
        QIcon Themed = QIcon::fromTheme(Type.iconName());
        if (Themed.isNull())
            Themed = QIcon::fromTheme(Type.genericIconName());
        return TakeIcon(Themed, Icon);
    }
    const std::string Upper = UpperCase(Ext);
    const char* IconName = UnknownFileIcon;
    for (const TGenericIcon& G : GenericIcons)
        if (Upper == G.Ext)
            IconName = G.IconName;
    return TakeIcon(QIcon::fromTheme(QString::fromLatin1(IconName)), Icon);
}

bool GetFileSmallIcon(std::string_view FileName, TIcon& Icon)
{
    const QFileIconProvider Provider;
    return TakeIcon(Provider.icon(QFileInfo(QString::fromUtf8(FileName.data(), static_cast<qsizetype>(FileName.size())))),
                    Icon);
}
