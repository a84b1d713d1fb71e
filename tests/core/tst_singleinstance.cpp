#include <QtTest>
class Tsttst_singleinstance : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(Tsttst_singleinstance)
#include "tst_singleinstance.moc"
