/*
 * Draws rank badges and drives two labels stacked in one place that show the rank-change chart.
 * choose() picks a box from the chart address and shows only that box, and setPicture() then loads
 * the bytes into whichever box was chosen last, so the two must be called in that order. The
 * picture box decodes the bytes into a QPixmap. The animation box plays a QMovie that reads from
 * an in-memory QBuffer, and dropMovie() stops and discards the previous movie before a new one is
 * made.
 */
#include "gui/market/rankingchart.h"

#include "market/rankings.h"

#include <QBuffer>
#include <QFont>
#include <QLabel>
#include <QMovie>
#include <QPainter>

// Ranks up to 3 get the orange-red ground and all higher ranks get grey. A two-digit rank such as
// 10 drops to a 10 px font so it fits the 19 px square.
QPixmap RankBadge(int rank) {
    QPixmap badge(19, 19);
    badge.fill(rank <= 3 ? QColor(255, 69, 0) : QColor(150, 150, 150));
    QPainter p(&badge);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(rank >= 10 ? 10 : 12);
    font.setBold(true);
    p.setFont(font);
    p.drawText(badge.rect(), Qt::AlignCenter, QString::number(rank));
    return badge;
}

RankingChartBoxes::RankingChartBoxes(QWidget* parent, const QString& pictureName,
                                     const QString& animationName, bool scaled)
    : m_picture(new QLabel(parent)), m_animation(new QLabel(parent)), m_scaled(scaled) {
    m_picture->setObjectName(pictureName);
    m_animation->setObjectName(animationName);
    for (QLabel* box : {m_picture, m_animation}) {
        box->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        box->setScaledContents(scaled);
    }
    // Before any chart: the animation box, empty.
    m_picture->hide();
}

void RankingChartBoxes::setGeometry(int x, int y, int w, int h) {
    m_picture->setGeometry(x, y, w, h);
    m_animation->setGeometry(x, y, w, h);
    m_picture->setFixedSize(w, h);
    m_animation->setFixedSize(w, h);
}

void RankingChartBoxes::choose(const QString& address) {
    m_pictureChosen = ts::ChartGoesToPictureBox(address);
    m_picture->setVisible(m_pictureChosen);
    m_animation->setVisible(!m_pictureChosen);
    // The picture box keeps its picture until the new one is set; the animation box gets a
    // new, empty object at once.
    if (!m_pictureChosen)
        dropMovie();
}

void RankingChartBoxes::setPicture(const QByteArray& bytes) {
    if (m_pictureChosen) {
        QPixmap pixmap;
        if (!bytes.isEmpty() && pixmap.loadFromData(bytes))
            m_picture->setPixmap(pixmap);
        else
            m_picture->clear();
        return;
    }
    dropMovie();
    if (bytes.isEmpty())
        return;
    // The buffer is reparented to the movie, so it lives exactly as long as the movie that reads
    // from it and goes with it when dropMovie() deletes the movie.
    auto* buffer = new QBuffer(m_animation);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    m_movie = new QMovie(buffer, QByteArray(), m_animation);
    buffer->setParent(m_movie);
    // The scaled size is taken from the box's size at this moment, so setGeometry() has to come
    // before setPicture() for the animation to fill the box.
    if (m_scaled)
        m_movie->setScaledSize(m_animation->size());
    m_animation->setMovie(m_movie);
    m_movie->start();
}

// The label is cleared first so it no longer refers to the movie, and only then is the movie
// stopped and handed to deleteLater().
void RankingChartBoxes::dropMovie() {
    m_animation->clear();
    if (m_movie) {
        m_movie->stop();
        m_movie->deleteLater();
        m_movie = nullptr;
    }
}
