#include <QtTest>
class Tsttst_miscfunc : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(Tsttst_miscfunc)
#include "tst_miscfunc.moc"
