#pragma once

#include "services/media/video_renderer_lease.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QSize>
#include <QtQml/qqmlregistration.h>

namespace corvana {

// Draws a renderer's decoded frames contain-fitted and centred, the background colour (black
// unless set) around them. The renderer is told the size the picture is shown at, in device
// pixels, so frames can arrive already scaled and be drawn without scaling, on whole pixels.
class VideoOutput : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* renderer READ renderer WRITE setRenderer NOTIFY rendererChanged)
    Q_PROPERTY(QSize frameSize READ frameSize NOTIFY frameSizeChanged)
    Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY hasFrameChanged)
    // Where the picture is drawn, in item coordinates (for mapping pointer positions).
    Q_PROPERTY(QRectF contentRect READ contentRect NOTIFY contentRectChanged)
    // What fills the area around the picture.
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY backgroundColorChanged)

public:
    explicit VideoOutput(QQuickItem* parent = nullptr);

    QObject* renderer() const { return m_renderer; }
    void setRenderer(QObject* renderer);
    void setVideoRenderer(rtc::VideoRenderer* renderer) { setRenderer(renderer); }
    // The size of the remote picture (the frame drawn may be scaled already).
    QSize frameSize() const { return m_pictureSize; }
    bool hasFrame() const { return !m_frame.isNull(); }
    QRectF contentRect() const;
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor& color);

Q_SIGNALS:
    void rendererChanged();
    void frameSizeChanged();
    void hasFrameChanged();
    void contentRectChanged();
    void backgroundColorChanged();
    // The first frame of the current renderer source has been drawn.
    void firstFrameRendered();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void takeFrame();
    void onFirstFrame();
    void presentSoon();
    // Tells the renderer the picture's size on the screen after a change of geometry, picture
    // size, window or pixel ratio.
    void updatePresentationSize();
    // Where a frame of the presentation size is drawn: contentRect() moved onto whole device
    // pixels, so it is copied rather than scaled.
    QRectF alignedContentRect() const;

    QPointer<rtc::VideoRenderer> m_renderer;
    QMetaObject::Connection m_frameConnection;
    QMetaObject::Connection m_firstConnection;
    QImage m_frame;
    QSize m_pictureSize;
    QSize m_presentationSize; // device pixels
    qreal m_pixelRatio = 1;
    QColor m_background = Qt::black;
    bool m_frameDirty = false;
    bool m_firstFramePending = false;
    bool m_presentPosted = false; // an update request is on its way to the window
    bool m_presentEarly = false;  // the software scene graph renders on the GUI thread
};

} // namespace corvana
