// The small widgets both skinned windows are made of: transparent click zones, check boxes whose
// frame is drawn by the skin, the drop list, picture loading at the screen's scale, and dragging a
// borderless window by its background.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPoint>

#include <functional>

namespace vh::dropwell {

// A transparent caption that fits its zone: a text too wide for the place the skin gives it is
// drawn plain instead of bold, then smaller (down to 6 points), before it is cut.
class FitLabel : public QLabel {
    Q_OBJECT
public:
    explicit FitLabel(QWidget* parent);
    // The font the text is drawn in, and the part of the label the text covers.
    QFont fittedFont() const;
    QRect textRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A transparent label that reports a left click (press and release inside it).
class ClickLabel : public FitLabel {
    Q_OBJECT
public:
    explicit ClickLabel(QWidget* parent);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_pressed = false;
};

// A click zone that is a caption: it takes clicks (and shows the hand) on its text only, a few
// pixels around it included. Elsewhere in its zone presses and moves go to the window beneath, so
// the background there drags the window as anywhere else.
class CaptionLabel : public ClickLabel {
    Q_OBJECT
public:
    explicit CaptionLabel(QWidget* parent);
    void setText(const QString& text);
    // Where clicks are taken, in the label's coordinates (empty without a text).
    QRect hitRect() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateHitArea();
};

// A check box that draws only its tick (and a veil when disabled): the skin's picture holds the
// frame under it.
class OptionBox : public QCheckBox {
    Q_OBJECT
public:
    explicit OptionBox(QWidget* parent);
    // While this answers true, clicks leave the box as it is.
    std::function<bool()> locked;

protected:
    void nextCheckState() override;
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// The document list: accepts drops of local files and hands their names (bytes, as the file
// system has them) to `onDrop`; reports the Delete key released and right-button presses.
class DropList : public QListWidget {
    Q_OBJECT
public:
    explicit DropList(QWidget* parent);
    std::function<void(const QList<QByteArray>& files)> onDrop;

signals:
    void deleteReleased();
    void rightPressed(const QPoint& globalPos);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

// Loads a picture for a screen of `ratio` device pixels per pixel: "name@2x.ext" beside it is
// taken from a ratio above 1. A null pixmap when neither loads.
QPixmap loadPicture(const QString& path, qreal ratio);

// Where a top-level window's moves and raising go to the window system: the one place for what
// differs from one desktop to another. On X11 it needs no window manager. On Wayland the compositor
// alone places windows: a window moves only by the compositor's own move and is never given a
// position, and it is raised through the activation protocol with a token the desktop handed out.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // The desktop's own.
    static WindowSystem& desktop();
    // Whether the program may place its windows itself (false on Wayland).
    virtual bool placesWindows() const;
    // Hands a move under the mouse to the window system until the button is released; false when
    // it cannot take it.
    virtual bool startMove(QWidget* window);
    // Does nothing where the program does not place windows.
    virtual void moveTo(QWidget* window, const QPoint& topLeft);
    // Brings the window up and asks for the focus. `activationToken` is the one the desktop gave
    // the launch that asks for it (its XDG_ACTIVATION_TOKEN), empty for none.
    virtual void raise(QWidget* window, const QByteArray& activationToken);
};

// True when the application runs on a Wayland compositor (platform "wayland", "wayland-egl", ...).
bool onWayland();

// Moves a borderless window when its background is dragged: the move starts once the mouse has
// gone past the drag distance (so clicks still work), through the window system when it can,
// else by moving the window along where the program may place windows.
class WindowDragger {
public:
    explicit WindowDragger(WindowSystem& system = WindowSystem::desktop())
        : m_system(&system)
    { }
    void setWindowSystem(WindowSystem& system) { m_system = &system; }
    void press(QWidget* window, const QPoint& globalPos);
    void move(QWidget* window, const QPoint& globalPos);
    void release() { m_active = false; }

private:
    WindowSystem* m_system;
    bool m_active = false;
    bool m_moving = false;
    QPoint m_pressPos;
    QPoint m_windowPos;
};

} // namespace vh::dropwell
