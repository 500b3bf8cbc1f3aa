// Holds the precompiled headers that the test programs share; links as a program
// only because a program is what they are built for.
int main() { return 0; }
