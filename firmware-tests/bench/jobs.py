"""The jobs the command line knows besides the scenario table, in the order
their options appear in --help. A new job or measurement is one more entry
here (see job.py for what an entry holds)."""

from __future__ import annotations

from . import mainjob, timing, userboot, userefivarfs
from .job import Job

JOBS: list[Job] = [mainjob.JOB, userboot.JOB, userefivarfs.JOB, timing.JOB]
