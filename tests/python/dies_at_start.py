"""A Dask worker preload that ends the worker process as it starts: a worker that cannot start."""
import os

os._exit(7)
