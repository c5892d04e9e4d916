// SkinManager: the skin engine. One TSkinManager holds the built-in skin and paints every skinned
// control in it. The window owns its manager (Qt parent); controls find it through Active() and
// hear about skin changes through Events(), which outlives every manager.
#pragma once

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>

#include <array>

class QPainter;
class QRect;
class QWidget;

// The notices every skinned control listens to, whichever manager sends them.
class TSkinEvents : public QObject {
    Q_OBJECT
signals:
    // The skin was (re)loaded: drop cached pictures, restart timers, repaint.
    void SkinRefreshed();
    // The skin was switched off: stop timers and repaint without a skin.
    void SkinRemoved();
};

class TSkinManager : public QObject {
    Q_OBJECT
public:
    explicit TSkinManager(QObject* parent = nullptr);
    ~TSkinManager() override;

    // The manager whose skin is in use, or nullptr when no skin is active anywhere.
    static TSkinManager* Active();

    // Switches the built-in skin on or off; controls are told through the signals below.
    void SetActive(bool active);
    bool IsActive() const { return FActive; }

    // Whether the skin allows animated effects (the gauge's light spot).
    bool AnimationAllowed() const { return FActive && FAnimation; }
    void SetAnimationAllowed(bool allowed);

    // Applies the skin's look (palette, style sheet) to a top-level window and to the application's
    // message boxes and dialogs, which may open before that window is shown.
    void ApplyToWindow(QWidget* window) const;

    // Paints the named section ("PROGRESSH", "GAUGE", ...) into rect. False if there is no such section.
    bool PaintSection(QPainter& painter, const QString& section, const QRect& rect) const;
    bool HasSection(const QString& section) const;
    QColor SectionFontColor(const QString& section) const;
    QColor SectionBackgroundColor(const QString& section) const;
    // The colour of the section's 1-pixel frame.
    QColor SectionFrameColor(const QString& section) const;
    QColor HighlightColor(bool focused) const;
    QColor HighlightTextColor() const;

    // The small check-box picture for state (0 unchecked, 1 checked, 2 grayed), normal or faded.
    QPixmap SmallCheckBox(int state, bool faded) const;
    bool HasSmallCheckBox() const { return true; }
    QSize SmallCheckBoxSize() const { return {16, 16}; }

    // The updating state: while a control is held (during a scroll, for example) it does not
    // repaint itself; EndUpdating releases it and repaints it whole.
    void BeginUpdating(QWidget* control);
    void EndUpdating(QWidget* control);
    bool IsUpdating(const QWidget* control) const;

    // True while the manager rescales its animations; animated controls stop their timers.
    bool AnimationScaling() const { return FAnimationScaling; }
    void SetAnimationScaling(bool scaling) { FAnimationScaling = scaling; }

    // Counts every skin change, so controls can tell whether a cached picture is still current.
    static quint64 Generation();

    // The notices of every manager.
    static TSkinEvents* Events();

signals:
    void SkinRefreshed();
    void SkinRemoved();

private:
    void Announce(bool refreshed);
    QPixmap MakeSmallCheckBox(int state, bool faded) const;

    bool FActive = true;
    bool FAnimation = true;
    bool FAnimationScaling = false;
    QSet<const QWidget*> FUpdating;
    mutable std::array<QPixmap, 6> FCheckBoxes;
};
