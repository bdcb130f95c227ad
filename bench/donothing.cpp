// The yardstick for the Create command: a child process that starts and ends at once.

int main()
{
    return 0;
}
