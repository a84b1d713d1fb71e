#include <QtTest>
class Tsttst_memini : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(Tsttst_memini)
#include "tst_memini.moc"
