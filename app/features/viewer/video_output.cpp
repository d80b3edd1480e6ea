#include "video_output.h"

#include "video_fit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickWindow>
#include <QThread>
#include <QSGImageNode>
#include <QSGRectangleNode>
#include <QSGRendererInterface>

#include <cmath>

namespace corvana {

VideoOutput::VideoOutput(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void VideoOutput::setRenderer(QObject* object) {
    auto* renderer = qobject_cast<rtc::VideoRenderer*>(object);
    if (renderer == m_renderer) return;
    QObject::disconnect(m_frameConnection);
    QObject::disconnect(m_firstConnection);
    // A renderer this item no longer shows gets frames at the picture's own size again.
    if (m_renderer) m_renderer->setPresentationSize({});
    m_renderer = renderer;
    if (m_renderer) {
        m_frameConnection = connect(m_renderer, &rtc::VideoRenderer::frameChanged, this, &VideoOutput::takeFrame);
        m_firstConnection = connect(m_renderer, &rtc::VideoRenderer::firstFrame, this, &VideoOutput::onFirstFrame);
        m_firstFramePending = m_renderer->hasFirstFrame();
    }
    Q_EMIT rendererChanged();
    m_presentationSize = QSize();
    takeFrame();
    updatePresentationSize();
}

QRectF VideoOutput::contentRect() const { return containRect(QSizeF(m_pictureSize), boundingRect()); }

QRectF VideoOutput::alignedContentRect() const {
    const QRectF content = contentRect();
    const qreal ratio = m_pixelRatio > 0 ? m_pixelRatio : 1;
    return QRectF(std::round(content.x() * ratio) / ratio, std::round(content.y() * ratio) / ratio,
                  m_presentationSize.width() / ratio, m_presentationSize.height() / ratio);
}

void VideoOutput::updatePresentationSize() {
    if (!m_renderer) return;
    m_pixelRatio = window() ? window()->effectiveDevicePixelRatio() : 1;
    const QSizeF content = contentRect().size() * m_pixelRatio;
    const QSize size(qRound(content.width()), qRound(content.height()));
    if (size == m_presentationSize) return;
    m_presentationSize = size;
    m_renderer->setPresentationSize(size);
}

void VideoOutput::setBackgroundColor(const QColor& color) {
    if (color == m_background) return;
    m_background = color;
    Q_EMIT backgroundColorChanged();
    update();
}

void VideoOutput::onFirstFrame() { m_firstFramePending = true; }

void VideoOutput::takeFrame() {
    const QSize oldSize = m_pictureSize;
    const bool had = !m_frame.isNull();
    m_frame = m_renderer ? m_renderer->currentFrame() : QImage();
    m_pictureSize = m_frame.isNull() ? QSize() : m_renderer->frameSize();
    m_frameDirty = true;
    if (oldSize != m_pictureSize) {
        updatePresentationSize();
        Q_EMIT frameSizeChanged();
        Q_EMIT contentRectChanged();
    }
    if (had != !m_frame.isNull()) Q_EMIT hasFrameChanged();
    update();
    presentSoon();
}

void VideoOutput::presentSoon() {
    // update() leaves the frame to the window's next update request, which the platform delivers
    // after an idle delay (5 ms by default). Where the software scene graph renders on this
    // thread (the basic render loop), a decoded frame is shown on the next pass of the event
    // loop instead: the request posted here renders it, and the platform's later one finds no
    // dirty region. Elsewhere the platform's timing stays: the threaded loop would block this
    // thread while the render thread still draws the previous frame, and the OpenGL basic loop
    // would draw the whole scene a second time. One posted request at a time.
    QQuickWindow* target = window();
    if (!target || !m_presentEarly || m_presentPosted) return;
    m_presentPosted = true;
    QCoreApplication::postEvent(target, new QEvent(QEvent::UpdateRequest));
}

void VideoOutput::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        updatePresentationSize();
        Q_EMIT contentRectChanged();
        update();
    }
}

void VideoOutput::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) {
        updatePresentationSize();
        update();
    }
}

QSGNode* VideoOutput::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    // The GUI thread waits while the scene synchronises, so these flags are not raced.
    m_presentPosted = false;
    const QSGRendererInterface* renderer = window()->rendererInterface();
    m_presentEarly = QThread::currentThread() == thread() && renderer &&
                     renderer->graphicsApi() == QSGRendererInterface::Software;
    // Node layout: a background rectangle with the picture as its only child.
    auto* background = static_cast<QSGRectangleNode*>(old);
    if (!background) background = window()->createRectangleNode();
    background->setColor(m_background);
    background->setRect(boundingRect());

    auto* picture = background->childCount() ? static_cast<QSGImageNode*>(background->firstChild()) : nullptr;
    if (m_frame.isNull()) {
        if (picture) {
            background->removeChildNode(picture);
            delete picture;
        }
        return background;
    }
    // A frame scaled where it was decoded is copied onto whole pixels; any other (the first after
    // a resize) is scaled into place.
    const QRectF target = m_frame.size() == m_presentationSize ? alignedContentRect() : contentRect();
    if (!picture) {
        // Texture and geometry first: the software renderer reads them as soon as the node
        // joins the tree.
        picture = window()->createImageNode();
        picture->setOwnsTexture(true);
        picture->setFiltering(QSGTexture::Linear);
        picture->setTexture(window()->createTextureFromImage(m_frame));
        picture->setRect(target);
        background->appendChildNode(picture);
        m_frameDirty = false;
    }
    if (m_frameDirty) {
        picture->setTexture(window()->createTextureFromImage(m_frame));
        m_frameDirty = false;
    }
    picture->setRect(target);
    if (m_firstFramePending) {
        m_firstFramePending = false;
        // Emitted from the scene graph's sync step; listeners run on the GUI thread.
        QMetaObject::invokeMethod(this, &VideoOutput::firstFrameRendered, Qt::QueuedConnection);
    }
    return background;
}

} // namespace corvana
