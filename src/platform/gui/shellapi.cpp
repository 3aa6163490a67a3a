#include "shellapi.h"

#include "controls.h"
#include "controls_p.h"
#include "forms.h"

#include "graphics.h"

#include "ustring.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeDatabase>
#include <QMimeType>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QObject>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

// Where the stand-in windows take their places on a shared display: none
// until the first window asks, empty where no other program shares the
// screen (an offscreen one).
std::string* PlaceFolder = nullptr;

constexpr int MaxPlaces = 32;
constexpr int PlaceGap = 4;

class TPlaceLock;
// The place this program took among the programs on the display, and the
// lock that holds it; none until asked.
TPlaceLock* ProgramPlaceLock = nullptr;
int ProgramPlaceIndex = -1;

std::string DefaultPlaceFolder()
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen") ||
        QGuiApplication::platformName() == QLatin1String("minimal"))
        return {};
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString();
}

// The display that the places are counted on, as a part of a file name.
std::string DisplayKey()
{
    QByteArray Display = qgetenv("DISPLAY");
    if (Display.isEmpty())
        Display = qgetenv("WAYLAND_DISPLAY");
    std::string Key = QGuiApplication::platformName().toStdString() + "-";
    for (char C : Display)
        Key += (C >= '0' && C <= '9') || (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '.' ? C : '_';
    return Key;
}

// A place held by a lock on its file for as long as the object lives; the
// system frees it when the program ends, however it ends.
class TPlaceLock
{
public:
    TPlaceLock() = default;
    TPlaceLock(const TPlaceLock&) = delete;
    TPlaceLock& operator=(const TPlaceLock&) = delete;
    ~TPlaceLock()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    enum TResult { Taken, Held, Unavailable };
    // Held when another window holds the place; Unavailable when the file
    // cannot be had (a folder not writable, a file not the user's), which
    // says nothing of other programs.
    TResult TryTake(const std::string& FileName)
    {
        const int Fd = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (Fd < 0)
            return Unavailable;
        if (::flock(Fd, LOCK_EX | LOCK_NB) != 0) {
            const int Error = errno;
            ::close(Fd);
            return Error == EWOULDBLOCK ? Held : Unavailable;
        }
        FFd = Fd;
        return Taken;
    }

private:
    int FFd = -1;
};

// The small window that stands for an icon where the desktop shows none:
// the icon and the tip, and presses sent on as the icon's would be; with
// the keyboard focus, Enter and Space act as a left press and the menu key
// and Shift+F10 as a right one. It sits in the bottom-right corner of the
// work area, where the icons usually are, so that the program's centred
// dialogs are never hidden by it, and it keeps no place above the program's
// other windows. The stand-ins of several programs (or icons) stand side by
// side, leftwards from the corner, each at the place it took.
class TIconWindow final : public QWidget
{
public:
    TIconWindow()
    {
        setWindowFlags(Qt::Window);
        setProperty(IconStandInProperty, true);
        setFocusPolicy(Qt::StrongFocus);
        auto* Layout = new QHBoxLayout(this);
        FPicture = new QLabel(this);
        FTip = new QLabel(this);
        Layout->addWidget(FPicture);
        Layout->addWidget(FTip);
    }

    HWND Wnd = 0;
    unsigned ID = 0;
    unsigned CallbackMessage = 0;
    // Which place from the corner the window stands at.
    int Place = 0;
    TPlaceLock PlaceLock;

    // Where the icon's menu opens: at the window after a key asked for it,
    // at the cursor after a press.
    TPoint MenuPoint() const
    {
        if (!FKeyAsked)
            return GetCursorPos();
        const QPoint P = mapToGlobal(QPoint(0, 0));
        return {P.x(), P.y()};
    }

    void Apply(const TNotifyIconData& Data)
    {
        if (Data.uFlags & NIF_MESSAGE)
            CallbackMessage = Data.uCallbackMessage;
        if ((Data.uFlags & NIF_ICON) && Data.hIcon) {
            FPicture->setPixmap(Data.hIcon->pixmap(32, 32));
            setWindowIcon(*Data.hIcon);
        }
        if (Data.uFlags & NIF_TIP) {
            const QString Tip = QString::fromUtf8(Data.szTip.data(), static_cast<qsizetype>(Data.szTip.size()));
            FTip->setText(Tip);
            setWindowTitle(Tip);
            setToolTip(Tip);
        }
    }

    void PlaceInCorner()
    {
        const QScreen* S = screen() ? screen() : QGuiApplication::primaryScreen();
        if (!S)
            return;
        const QRect Area = S->availableGeometry();
        const QRect Frame = frameGeometry();
        // Places run leftwards from the corner, then a row up.
        const int PerRow = std::max(1, (Area.width() + PlaceGap) / (Frame.width() + PlaceGap));
        const int Column = Place % PerRow;
        const int Row = Place / PerRow;
        const int Right = Area.right() + 1 - Column * (Frame.width() + PlaceGap);
        const int Bottom = Area.bottom() + 1 - Row * (Frame.height() + PlaceGap);
        // move() places the frame's top-left corner.
        move(Right - Frame.width(), Bottom - Frame.height());
    }

protected:
    void mousePressEvent(QMouseEvent* Event) override
    {
        FKeyAsked = false;
        if (Event->button() == Qt::LeftButton)
            Post(WM_LBUTTONDOWN, WM_LBUTTONUP);
        else if (Event->button() == Qt::RightButton)
            Post(WM_RBUTTONDOWN, WM_RBUTTONUP);
    }
    void keyPressEvent(QKeyEvent* Event) override
    {
        const Qt::KeyboardModifiers Mods = Event->modifiers() & ~Qt::KeypadModifier;
        const int Key = Event->key();
        const bool Left = Mods == Qt::NoModifier &&
                          (Key == Qt::Key_Return || Key == Qt::Key_Enter || Key == Qt::Key_Space);
        const bool Right = (Mods == Qt::NoModifier && Key == Qt::Key_Menu) ||
                           (Mods == Qt::ShiftModifier && Key == Qt::Key_F10);
        if (!Left && !Right) {
            QWidget::keyPressEvent(Event);
            return;
        }
        FKeyAsked = true;
        if (Left)
            Post(WM_LBUTTONDOWN, WM_LBUTTONUP);
        else
            Post(WM_RBUTTONDOWN, WM_RBUTTONUP);
    }
    // The menu key also arrives as a context-menu request; it was taken above.
    void contextMenuEvent(QContextMenuEvent* Event) override { Event->accept(); }
    // The window stands for the icon, so it lives as long as the icon; the
    // user closing it asks the icon's owner to close, as closing the
    // program's only window would.
    void closeEvent(QCloseEvent* Event) override
    {
        Event->ignore();
        if (Wnd != 0)
            PostMessage(Wnd, WM_CLOSE, 0, 0);
    }
    // The window manager's frame is known only once the window is shown:
    // the corner is taken again with it.
    void moveEvent(QMoveEvent* Event) override
    {
        QWidget::moveEvent(Event);
        if (!FFramed && frameGeometry().size() != size()) {
            FFramed = true;
            PlaceInCorner();
        }
    }

private:
    void Post(unsigned Down, unsigned Up)
    {
        if (CallbackMessage == 0)
            return;
        PostMessage(Wnd, CallbackMessage, ID, static_cast<LPARAM>(Down));
        PostMessage(Wnd, CallbackMessage, ID, static_cast<LPARAM>(Up));
    }

    QLabel* FPicture = nullptr;
    QLabel* FTip = nullptr;
    bool FFramed = false;
    bool FKeyAsked = false;
};

class TWindowArea final : public INotificationArea
{
public:
    bool Available() const override { return true; }

    bool Add(const TNotifyIconData& Data) override
    {
        if (Find(Data))
            return false;
        auto Window = std::make_unique<TIconWindow>();
        Window->Wnd = Data.Wnd;
        Window->ID = Data.uID;
        TakePlace(*Window);
        Window->Apply(Data);
        Window->adjustSize();
        Window->PlaceInCorner();
        Window->show();
        FWindows.push_back(std::move(Window));
        return true;
    }
    bool Modify(const TNotifyIconData& Data) override
    {
        TIconWindow* W = Find(Data);
        if (!W)
            return false;
        W->Apply(Data);
        return true;
    }
    bool Delete(const TNotifyIconData& Data) override
    {
        return std::erase_if(FWindows, [&](const auto& W) { return W->Wnd == Data.Wnd && W->ID == Data.uID; }) > 0;
    }
    TIconWindow* Find(const TNotifyIconData& Data) const
    {
        for (const auto& W : FWindows)
            if (W->Wnd == Data.Wnd && W->ID == Data.uID)
                return W.get();
        return nullptr;
    }

private:
    // The first place that neither a window of this program nor, through
    // its lock file, one of another program holds; a place whose lock file
    // cannot be had counts as free of other programs, so this program's own
    // windows still stand apart. Past the last place the corner is shared.
    void TakePlace(TIconWindow& Window) const
    {
        if (!PlaceFolder)
            PlaceFolder = new std::string(DefaultPlaceFolder());
        const std::string Prefix =
            PlaceFolder->empty() ? std::string() : *PlaceFolder + "/standin-icon-" + DisplayKey() + "-";
        for (int Place = 0; Place < MaxPlaces; ++Place) {
            if (std::any_of(FWindows.begin(), FWindows.end(), [&](const auto& W) { return W->Place == Place; }))
                continue;
            if (!Prefix.empty() && Window.PlaceLock.TryTake(Prefix + std::to_string(Place) + ".lock") == TPlaceLock::Held)
                continue;
            Window.Place = Place;
            return;
        }
        Window.Place = 0;
    }

    std::vector<std::unique_ptr<TIconWindow>> FWindows;
};

class TDesktopArea final : public INotificationArea
{
public:
    // A desktop without an area gets the window stand-in, so a program that
    // lives in its icon stays usable there.
    bool Available() const override { return true; }
    TWindowArea& Fallback() { return FFallback; }

    bool Add(const TNotifyIconData& Data) override
    {
        if (Find(Data) || FFallback.Find(Data))
            return false;
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            return FFallback.Add(Data);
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
            return FFallback.Modify(Data);
        Apply(*E, Data);
        return true;
    }

    bool Delete(const TNotifyIconData& Data) override
    {
        if (std::erase_if(FEntries, [&](const auto& E) { return E->Wnd == Data.Wnd && E->ID == Data.uID; }) > 0)
            return true;
        return FFallback.Delete(Data);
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
    TWindowArea FFallback;
};

TDesktopArea* DesktopArea = nullptr;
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
    delete std::exchange(PlaceFolder, nullptr);
    delete std::exchange(ProgramPlaceLock, nullptr);
    ProgramPlaceIndex = -1;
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

QWidget* NotificationStandInWindow(HWND Wnd, unsigned ID)
{
    if (!DesktopArea)
        return nullptr;
    TNotifyIconData Data;
    Data.Wnd = Wnd;
    Data.uID = ID;
    return DesktopArea->Fallback().Find(Data);
}

TPoint NotificationMenuPoint(HWND Wnd, unsigned ID)
{
    TNotifyIconData Data;
    Data.Wnd = Wnd;
    Data.uID = ID;
    const TIconWindow* Window = DesktopArea ? DesktopArea->Fallback().Find(Data) : nullptr;
    return Window ? Window->MenuPoint() : GetCursorPos();
}

void SetStandInPlaceFolder(std::string_view Folder)
{
    delete std::exchange(PlaceFolder, new std::string(Folder));
    delete std::exchange(ProgramPlaceLock, nullptr);
    ProgramPlaceIndex = -1;
}

int ProgramPlace()
{
    if (ProgramPlaceIndex >= 0)
        return ProgramPlaceIndex;
    if (!PlaceFolder)
        PlaceFolder = new std::string(DefaultPlaceFolder());
    ProgramPlaceIndex = 0;
    if (PlaceFolder->empty())
        return ProgramPlaceIndex;
    // As the stand-in windows take theirs: the first place no other program
    // holds. A lock file that cannot be had says nothing of other programs.
    const std::string Prefix = *PlaceFolder + "/program-" + DisplayKey() + "-";
    auto Lock = std::make_unique<TPlaceLock>();
    for (int Place = 0; Place < MaxPlaces; ++Place) {
        const TPlaceLock::TResult Result = Lock->TryTake(Prefix + std::to_string(Place) + ".lock");
        if (Result == TPlaceLock::Held)
            continue;
        if (Result == TPlaceLock::Taken) {
            ProgramPlaceIndex = Place;
            ProgramPlaceLock = Lock.release();
        }
        break;
    }
    return ProgramPlaceIndex;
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
