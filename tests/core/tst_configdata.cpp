#include <QtTest>
class Tsttst_configdata : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(Tsttst_configdata)
#include "tst_configdata.moc"
