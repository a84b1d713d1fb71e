#include <QtTest>
class Tsttst_taskprotocol : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(Tsttst_taskprotocol)
#include "tst_taskprotocol.moc"
