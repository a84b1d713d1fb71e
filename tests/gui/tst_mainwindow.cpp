#include <QtTest>
class Tsttst_mainwindow : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(Tsttst_mainwindow)
#include "tst_mainwindow.moc"
