#pragma once
// The rank-change chart shown in a picture box and an animation box that share one place: the
// picture box (a QLabel with a QPixmap) takes addresses containing "jpg", the animation box (a
// QLabel playing a QMovie) every other one.

#include <QByteArray>
#include <QPixmap>
#include <QString>

class QLabel;
class QMovie;
class QWidget;

// 19 x 19 rank badges 1-10: 1-3 on an orange-red ground, 4-10 on grey.
QPixmap RankBadge(int rank);

class RankingChartBoxes {
public:
    // Both boxes are made as children of parent with the given object names, at (x, y) with
    // size w x h. scaled: the picture is fitted to the box (the small chart of the tab).
    RankingChartBoxes(QWidget* parent, const QString& pictureName, const QString& animationName,
                      bool scaled);

    QLabel* pictureBox() const { return m_picture; }
    QLabel* animationBox() const { return m_animation; }
    void setGeometry(int x, int y, int w, int h);

    // The first half of the chart rule: the box for `address` becomes visible, the other one
    // hidden; the animation box is emptied, the picture box keeps its picture until
    // setPicture().
    void choose(const QString& address);
    // The picture's bytes for the box chosen last; empty bytes clear it.
    void setPicture(const QByteArray& bytes);
    bool pictureBoxChosen() const { return m_pictureChosen; }

private:
    void dropMovie();

    QLabel* m_picture;
    QLabel* m_animation;
    QMovie* m_movie = nullptr;
    bool m_scaled;
    bool m_pictureChosen = false;
};
